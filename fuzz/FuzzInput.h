// A fuzz input read front to back as the values a target decodes. Past the end every read gives zero,
// so each input decodes one way only and the same bytes always drive the same calls.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes(data), count(size) {}

  bool empty() const { return pos >= count; }
  std::size_t remaining() const { return count - pos; }

  std::uint8_t byte() { return pos < count ? bytes[pos++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  // Little-endian; each read is its own statement, so every compiler takes the bytes in one order.
  std::uint16_t u16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    return low | static_cast<std::uint64_t>(u32()) << 32;
  }
  float rawFloat() { return std::bit_cast<float>(u32()); }
  double rawDouble() { return std::bit_cast<double>(u64()); }

  // A number in [0, n), n > 0: one byte for small ranges, four for larger ones.
  std::uint32_t below(std::uint32_t n) { return n <= 256 ? byte() % n : u32() % n; }
  // One of the given values.
  template <typename T>
  T oneOf(std::initializer_list<T> values) {
    return values.begin()[below(static_cast<std::uint32_t>(values.size()))];
  }

  // Up to n bytes from the input (fewer at its end).
  std::vector<std::uint8_t> take(std::size_t n) {
    const std::size_t got = std::min(n, remaining());
    std::vector<std::uint8_t> out(bytes + pos, bytes + pos + got);
    pos += got;
    return out;
  }
  // Everything not read yet.
  std::vector<std::uint8_t> rest() { return take(remaining()); }

 private:
  const std::uint8_t* bytes;
  std::size_t count;
  std::size_t pos = 0;
};

// A float a host might send, or should not: the edges of IEEE 754 (NaN, infinities, denormals, the
// largest values), plain values near the usual ranges, or any bit pattern at all.
inline float edgyFloat(FuzzInput& in) {
  using L = std::numeric_limits<float>;
  switch (in.below(4)) {
    case 0:
      return in.oneOf<float>({L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN(), L::infinity(), -L::infinity(),
                              L::max(), L::lowest(), L::denorm_min(), -L::denorm_min(), L::min(), -0.0f, 0.0f,
                              1e30f, -1e30f, 1e-30f, 2147483648.0f, -2147483904.0f, 4294967296.0f, 1e10f});
    case 1:
      return in.rawFloat();
    default:
      // Roughly -1000 .. 1000 in steps of 1/32, covering every parameter's range and a little beyond.
      return static_cast<float>(static_cast<std::int16_t>(in.u16())) / 32.0f;
  }
}

}  // namespace fuzz
