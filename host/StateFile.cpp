/*
 * Turns a saved state's property list into checked parameter entries, and a component's state back
 * into a named XML property list. readStateFile works from the outside in (bytes, property list,
 * dictionary, component codes, version, blob), and each check throws before a later step relies on
 * what it proved. ignoredBecause and clampToRange then tell what becomes of an entry, and must be
 * asked in that order, since clampToRange takes a parameter that exists and would turn NaN into a
 * number. Results of Create and Copy calls go straight into a CFRef, while values from a
 * dictionary are borrowed and need a retain to outlive it.
 */
#include "StateFile.h"

#include "ComponentHost.h"
#include "Files.h"
#include "HostError.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace host {

using oru::CFRef;

namespace {

constexpr std::uint8_t kBlobMagic[4] = {'O', 'R', 'U', 'p'};
constexpr std::size_t kEntryBytes = 8;
constexpr SInt32 kStateVersion = 0;

// Each byte is widened to unsigned 32 bits before the shift; as a plain int, a first byte of 0x80
// or more would be shifted into the sign. Bytes 00 00 01 02 give 258.
std::uint32_t readBigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

// Nothing for a missing key, a value that is not a number, or one that does not fit a signed
// 32-bit integer. The type check must come first, because CFNumberGetValue may only be given a
// CFNumber.
std::optional<SInt32> number(CFDictionaryRef dictionary, CFStringRef key) {
  const CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  SInt32 result = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result)) return std::nullopt;
  return result;
}

// Takes over the caller's reference to the error and releases it, so call it once per error. A
// null error is allowed.
std::string errorText(CFErrorRef error) {
  if (error == nullptr) return "malformed";
  const CFRef<CFErrorRef> owned(error);
  const CFRef<CFStringRef> description(CFErrorCopyDescription(owned.get()));
  const char* text = description ? CFStringGetCStringPtr(description.get(), kCFStringEncodingUTF8) : nullptr;
  return text ? text : "malformed";
}

}  // namespace

std::optional<std::vector<StateEntry>> decodeParameterBlob(const std::uint8_t* bytes, std::size_t size) {
  // A whole blob is 4 + 8n bytes with n at least 1: 12 and 20 pass, 4 and 15 do not. The size is
  // tested before memcmp, which would otherwise read past a short blob.
  if (bytes == nullptr || size < sizeof kBlobMagic + kEntryBytes || (size - sizeof kBlobMagic) % kEntryBytes != 0 ||
      std::memcmp(bytes, kBlobMagic, sizeof kBlobMagic) != 0) {
    return std::nullopt;
  }
  std::vector<StateEntry> entries;
  for (std::size_t offset = sizeof kBlobMagic; offset + kEntryBytes <= size; offset += kEntryBytes) {
    // The value is the float's bit pattern, not a converted integer: 3F 80 00 00 becomes 1.0. NaN,
    // infinities and repeated IDs pass through here; ignoredBecause judges the value later.
    entries.push_back({readBigEndian(bytes + offset), std::bit_cast<float>(readBigEndian(bytes + offset + 4))});
  }
  return entries;
}

SavedState readStateFile(const std::string& path, const AudioComponentDescription& component) {
  const std::vector<unsigned char> bytes = readFileBytes(path);
  const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
  CFErrorRef error = nullptr;
  const CFRef<CFPropertyListRef> plist(
      data ? CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, &error)
           : nullptr);
  // When data could not be created, error is still null and errorText answers "malformed".
  if (!plist) throw HostError(kRuntimeFailure, path + ": not a property list (" + errorText(error) + ")");
  if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) {
    throw HostError(kRuntimeFailure, path + ": not a saved state (the property list is not a dictionary)");
  }
  const auto dictionary = static_cast<CFDictionaryRef>(plist.get());

  const auto type = number(dictionary, CFSTR("type"));
  const auto subtype = number(dictionary, CFSTR("subtype"));
  const auto manufacturer = number(dictionary, CFSTR("manufacturer"));
  if (!type || !subtype || !manufacturer) {
    throw HostError(kRuntimeFailure, path + ": not a saved state (no type, subtype and manufacturer)");
  }
  // number returns signed values while the description holds unsigned OSType codes, so both the
  // message and the comparison below cast first.
  const auto code = [](SInt32 value) { return fourCharCode(static_cast<OSType>(value)); };
  if (static_cast<OSType>(*type) != component.componentType ||
      static_cast<OSType>(*subtype) != component.componentSubType ||
      static_cast<OSType>(*manufacturer) != component.componentManufacturer) {
    throw HostError(kRuntimeFailure, path + ": the state of another component (" + code(*type) + " " + code(*subtype) +
                                         " " + code(*manufacturer) + ")");
  }
  const auto version = number(dictionary, CFSTR("version"));
  if (!version || *version != kStateVersion) {
    throw HostError(kRuntimeFailure, path + ": state version " + (version ? std::to_string(*version) : "missing") +
                                         " is not supported (expected " + std::to_string(kStateVersion) + ")");
  }

  const CFTypeRef blob = CFDictionaryGetValue(dictionary, CFSTR("data"));
  if (blob == nullptr || CFGetTypeID(blob) != CFDataGetTypeID()) {
    throw HostError(kRuntimeFailure, path + ": corrupt state (no parameter data)");
  }
  const auto blobData = static_cast<CFDataRef>(blob);
  // An empty data object ends up as a refused blob too, since the decoder checks for null and for
  // the size.
  auto entries = decodeParameterBlob(CFDataGetBytePtr(blobData), static_cast<std::size_t>(CFDataGetLength(blobData)));
  if (!entries) {
    throw HostError(kRuntimeFailure, path + ": corrupt state (the parameter data is not a whole ORUp blob)");
  }

  SavedState state;
  state.entries = std::move(*entries);
  const CFTypeRef name = CFDictionaryGetValue(dictionary, CFSTR("name"));
  // The name is optional: when it is absent or not a string, state.name stays unset and the file
  // is still accepted.
  if (name != nullptr && CFGetTypeID(name) == CFStringGetTypeID()) {
    if (const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(name), kCFStringEncodingUTF8)) {
      state.name = text;
    }
  }
  // plist drops its reference on return, so the state takes one of its own. It keeps the whole
  // dictionary, including keys not read here.
  state.dictionary = CFRef<CFDictionaryRef>::retain(dictionary);
  return state;
}

// The null test has to stay first, as the next one dereferences the parameter.
std::string ignoredBecause(const Parameter* parameter, float value) {
  if (parameter == nullptr) return "no such parameter";
  if (parameter->readOnly()) return "read-only";
  if (!std::isfinite(value)) return "not a finite value";
  return {};
}

float clampToRange(const Parameter& parameter, float value) {
  // For a range of 0 to 10, 12 gives 10 and -3 gives 0. fmax passes over a NaN, so NaN would come
  // out as the minimum.
  return std::fmin(std::fmax(value, parameter.minValue), parameter.maxValue);
}

CFRef<CFDictionaryRef> stateNamed(CFPropertyListRef state, const std::string& name) {
  if (state == nullptr || CFGetTypeID(state) != CFDictionaryGetTypeID()) {
    throw HostError(kRuntimeFailure, "the component's state is not a dictionary");
  }
  // The caller's dictionary is left as it was; the name goes into a copy, where the other keys
  // remain. Capacity 0 means no limit.
  const CFRef<CFMutableDictionaryRef> named(
      CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(state)));
  const CFRef<CFStringRef> text(CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8));
  if (!named || !text) throw HostError(kRuntimeFailure, "cannot name the state \"" + name + "\"");
  CFDictionarySetValue(named.get(), CFSTR("name"), text.get());
  // named gives up its reference on return; this extra one is what the caller owns.
  return CFRef<CFDictionaryRef>::retain(named.get());
}

std::string stateToXml(CFPropertyListRef state) {
  CFErrorRef error = nullptr;
  const CFRef<CFDataRef> xml(
      CFPropertyListCreateData(kCFAllocatorDefault, state, kCFPropertyListXMLFormat_v1_0, 0, &error));
  if (!xml) throw HostError(kRuntimeFailure, "the component's state is not a property list (" + errorText(error) + ")");
  const UInt8* bytes = CFDataGetBytePtr(xml.get());
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(CFDataGetLength(xml.get())))
               : std::string();
}

}  // namespace host
