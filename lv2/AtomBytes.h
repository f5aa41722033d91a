// Atoms as bytes: read and written through memcpy at offsets checked against the size that holds them,
// since a host's buffer may say anything and need not be aligned as LV2 asks. Shared by the plug-in's
// side of the panel conversation (audio thread: nothing here allocates) and the UI's.
#pragma once

#include <lv2/atom/atom.h>

#include <cstdint>
#include <cstring>

namespace oru::lv2::atom_bytes {

// An atom's body padded to whole eight bytes, as sequences and objects lay them out.
constexpr uint64_t padded(uint64_t size) { return (size + 7) & ~uint64_t{7}; }

// A T at `offset` of the `size` bytes at `data`, when it lies wholly inside them.
template <typename T>
bool readAt(const unsigned char* data, uint64_t size, uint64_t offset, T& out) noexcept {
  if (offset > size || size - offset < sizeof(T)) return false;
  std::memcpy(&out, data + offset, sizeof(T));
  return true;
}

// value at `offset` of data; the caller has checked the room.
template <typename T>
void writeAt(unsigned char* data, uint64_t offset, const T& value) noexcept {
  std::memcpy(data + offset, &value, sizeof(T));
}

// One property of an object body: its key, its value's atom header and where the value's bytes start.
struct Property {
  LV2_URID key;
  LV2_Atom value;
  const unsigned char* data;
};

// Calls each(property) for every property wholly inside the object body of `size` bytes, in order; stops
// at the first that overruns it.
template <typename Each>
void forEachProperty(const unsigned char* body, uint32_t size, Each&& each) {
  LV2_Atom_Property_Body property{};
  for (uint64_t at = sizeof(LV2_Atom_Object_Body); readAt(body, size, at, property);) {
    const uint64_t value = at + sizeof property;
    if (size - value < property.value.size) return;
    each(Property{property.key, property.value, body + value});
    at = value + padded(property.value.size);
  }
}

}  // namespace oru::lv2::atom_bytes
