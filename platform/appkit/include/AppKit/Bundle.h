// Bundle information: a bundle's folder, its Resources folder and the values of its Info.plist, found by
// identifier among the bundles the component loader has loaded, by path, or by an address in its code.
// A Bundle is an immutable value; any thread (but not from a component's static initialisers, while the
// loader is loading it).
#pragma once

#include <AppKit/Export.h>
#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace appkit {

class APPKIT_EXPORT Bundle {
 public:
  // The first loaded bundle whose CFBundleIdentifier is identifier ("com.torlav.sorvanta"), or nothing
  // when no bundle with it has had its executable loaded.
  static std::optional<Bundle> withIdentifier(std::string_view identifier);
  // The bundle folder at path (Contents/Info.plist must hold a dictionary), loaded or not; nothing
  // otherwise.
  static std::optional<Bundle> atPath(const std::filesystem::path& path);
  // The bundle whose executable holds address (a function or object of the calling code): the loaded
  // bundle with that executable, else the folder three levels above the executable's file
  // (Contents/<platform folder>/<file>) when it is a bundle; nothing when neither.
  static std::optional<Bundle> containing(const void* address);

  // The bundle's folder, canonical.
  const std::filesystem::path& path() const noexcept { return folder; }
  // <bundle>/Contents/Resources (fonts, images); it need not exist.
  std::filesystem::path resourcesPath() const;

  // The Info.plist value for key, retained (the caller's reference), or null when absent.
  oru::CFRef<CFTypeRef> infoValue(std::string_view key) const;
  // The value for key when it is a string ("CFBundleShortVersionString" gives "2.7.2").
  std::optional<std::string> infoString(std::string_view key) const;
  // The whole Info.plist, borrowed: valid while this Bundle lives. Never null.
  CFDictionaryRef infoDictionary() const noexcept { return info.get(); }

 private:
  Bundle(std::filesystem::path folder, oru::CFRef<CFDictionaryRef> info);

  std::filesystem::path folder;
  oru::CFRef<CFDictionaryRef> info;
};

// The file of the loaded code image (program or shared library) that holds address, as the dynamic
// loader names it (dladdr); nothing when no image holds it. Any thread.
APPKIT_EXPORT std::optional<std::filesystem::path> imagePathOf(const void* address);

}  // namespace appkit
