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
  CFRef<CFDictionaryRef> info;          // the whole Info.plist; never null
};

// The bundle at path, or nothing when it has no readable property list, no executable, or no usable entry
// (entries without four-character codes or a factory name are left out). Any thread.
std::optional<BundleInfo> readBundle(const std::filesystem::path& bundle);

// A bundle whose executable the loader has loaded, with the Info.plist as it was read before loading.
struct LoadedBundle {
  std::filesystem::path bundle;      // canonical
  std::filesystem::path executable;  // canonical
  CFRef<CFDictionaryRef> info;       // never null
};

// The bundles loaded so far, in load order. Any thread, but not from a component's static initialisers
// (the loader's lock is held while it loads an executable).
std::vector<LoadedBundle> loadedBundles();

// 'aufx' and the like: exactly four printable ASCII characters, the first in the high byte.
std::optional<OSType> fourCharCode(const std::string& text);

}  // namespace oru::components
