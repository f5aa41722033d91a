// Info.plist of a component bundle, read through the Core Foundation property-list calls as a host on the
// platform reads it. Every value is checked for its type: a malformed list gives no bundle, never a crash.
#include "ComponentBundle.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace oru::components {

namespace {

namespace fs = std::filesystem;

// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxPlistBytes = 1u << 20;

// The result is borrowed from dict and lives no longer than it does, unless retained. The type
// check is what makes the casts in the callers valid.
const void* valueOf(CFDictionaryRef dict, CFStringRef key, CFTypeID type) {
  const void* value = CFDictionaryGetValue(dict, key);
  return value && CFGetTypeID(value) == type ? value : nullptr;
}

std::optional<std::string> stringOf(CFDictionaryRef dict, CFStringRef key) {
  const auto* text = static_cast<CFStringRef>(valueOf(dict, key, CFStringGetTypeID()));
  if (!text) return std::nullopt;
  // The direct pointer is only a shortcut: Core Foundation may return null for a perfectly good
  // string, which is then converted through a buffer.
  if (const char* bytes = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return std::string(bytes);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
  if (size < 0) return std::nullopt;
  // The maximum size is a worst case without the terminator, hence the extra byte here and in the
  // call below.
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  if (!CFStringGetCString(text, buffer.data(), size + 1, kCFStringEncodingUTF8)) return std::nullopt;
  // Drops the unused tail. The conversion ends with a terminator, so find has a match.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// The caller owns the returned list, and whatever is looked up in it is borrowed from that
// reference.
std::optional<CFRef<CFPropertyListRef>> readPlist(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t bytes = fs::file_size(file, error);
  // The size is tested before reading, so an oversized file is never loaded into memory.
  if (error || bytes == 0 || bytes > kMaxPlistBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that could not be opened has failed without reaching its end, and is refused here.
  if (!in.good() && !in.eof()) return std::nullopt;
  const CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                           static_cast<CFIndex>(text.size())));
  if (!data) return std::nullopt;
  CFRef<CFPropertyListRef> plist(
      CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  // A property list may also have an array or a string at its root. readBundle casts to a
  // dictionary on the strength of this check.
  if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return std::nullopt;
  return plist;
}

// The error_code overload makes a missing or unreadable path false instead of throwing.
bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Contents/x86_64-linux/<name>.so, or the name as it stands when it already ends in ".so" or only that file
// exists. A name with a folder in it is refused: the executable lives in the bundle.
std::optional<fs::path> executableOf(const fs::path& bundle, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  const fs::path folder = bundle / "Contents" / "x86_64-linux";
  // The length must exceed 3, so a file named just ".so" does not count as having the suffix.
  const bool hasSuffix = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
  // When both Synth.so and Synth exist, the name Synth picks Synth.so.
  if (!hasSuffix && isRegularFile(folder / (name + ".so"))) return folder / (name + ".so");
  if (isRegularFile(folder / name)) return folder / name;
  return std::nullopt;
}

// The three codes and the factory name are required. A missing or mistyped name, version or
// sandboxSafe does not reject the entry.
std::optional<ComponentEntry> entryOf(CFDictionaryRef dict) {
  const auto type = stringOf(dict, CFSTR("type"));
  const auto subtype = stringOf(dict, CFSTR("subtype"));
  const auto manufacturer = stringOf(dict, CFSTR("manufacturer"));
  const auto factory = stringOf(dict, CFSTR("factoryFunction"));
  // An empty code would fail in fourCharCode anyway; the factory name has no later check, so it is
  // tested here.
  if (!type || !subtype || !manufacturer || !factory || factory->empty()) return std::nullopt;
  const auto typeCode = fourCharCode(*type);
  const auto subtypeCode = fourCharCode(*subtype);
  const auto manufacturerCode = fourCharCode(*manufacturer);
  if (!typeCode || !subtypeCode || !manufacturerCode) return std::nullopt;

  ComponentEntry entry;
  entry.description = {*typeCode, *subtypeCode, *manufacturerCode, 0, 0};
  entry.factoryName = *factory;
  if (const auto* safe = static_cast<CFBooleanRef>(valueOf(dict, CFSTR("sandboxSafe"), CFBooleanGetTypeID()));
      safe && CFBooleanGetValue(safe)) {
    entry.description.componentFlags |= kAudioComponentFlag_SandboxSafe;
  }
  const auto* name = static_cast<CFStringRef>(valueOf(dict, CFSTR("name"), CFStringGetTypeID()));
  // The name is borrowed from the property list, so it is retained for the entry to keep.
  entry.name = CFRef<CFStringRef>::retain(name ? name : CFSTR(""));
  if (const auto* version = static_cast<CFNumberRef>(valueOf(dict, CFSTR("version"), CFNumberGetTypeID()))) {
    // Reading 64 bits lets an out-of-range version be noticed: 4294967296 would otherwise be cut
    // to 0. Such a value leaves entry.version as it was.
    SInt64 value = 0;
    if (CFNumberGetValue(version, kCFNumberSInt64Type, &value) && value >= 0 &&
        value <= std::numeric_limits<UInt32>::max()) {
      entry.version = static_cast<UInt32>(value);
    }
  }
  return entry;
}

}  // namespace

// Packs four printable ASCII characters with the first in the highest byte: "aumu" gives
// 0x61756D75. Another length or a byte outside 0x20 to 0x7E gives no code.
std::optional<OSType> fourCharCode(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  OSType code = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    code = (code << 8) | byte;
  }
  return code;
}

std::optional<BundleInfo> readBundle(const fs::path& bundle) {
  const auto plist = readPlist(bundle / "Contents" / "Info.plist");
  if (!plist) return std::nullopt;
  // Borrowed from plist, which must stay in scope while info and the values found in it are used.
  const auto info = static_cast<CFDictionaryRef>(plist->get());

  const auto executableName = stringOf(info, CFSTR("CFBundleExecutable"));
  if (!executableName) return std::nullopt;
  auto executable = executableOf(bundle, *executableName);
  if (!executable) return std::nullopt;

  const auto* list = static_cast<CFArrayRef>(valueOf(info, CFSTR("AudioComponents"), CFArrayGetTypeID()));
  if (!list) return std::nullopt;
  BundleInfo result;
  result.executable = std::move(*executable);
  // Retained because plist releases its own reference when the function returns.
  result.info = CFRef<CFDictionaryRef>::retain(info);
  for (CFIndex i = 0, count = CFArrayGetCount(list); i < count; ++i) {
    const void* item = CFArrayGetValueAtIndex(list, i);
    // A malformed item is skipped, so the remaining components of the bundle stay usable.
    if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
    if (auto entry = entryOf(static_cast<CFDictionaryRef>(item))) result.entries.push_back(std::move(*entry));
  }
  // A returned bundle has at least one entry, in the order of the list.
  if (result.entries.empty()) return std::nullopt;
  return result;
}

}  // namespace oru::components
