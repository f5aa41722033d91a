// Reading one component bundle: its Info.plist and the path of its executable. No loading happens here.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <oru/CFRef.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oru::components {

// One usable entry of the bundle's AudioComponents array.
struct ComponentEntry {
  AudioComponentDescription description{};  // flags from the entry's keys, mask 0
  CFRef<CFStringRef> name;                   // never null; empty when the entry has none
  UInt32 version = 0;
  std::string factoryName;
};

struct BundleInfo {
  std::filesystem::path executable;  // an existing regular file
  std::vector<ComponentEntry> entries;  // in the array's order; never empty
};

// The bundle at path, or nothing when it has no readable property list, no executable, or no usable entry
// (entries without four-character codes or a factory name are left out). Any thread.
std::optional<BundleInfo> readBundle(const std::filesystem::path& bundle);

// 'aufx' and the like: exactly four printable ASCII characters, the first in the high byte.
std::optional<OSType> fourCharCode(const std::string& text);

}  // namespace oru::components
