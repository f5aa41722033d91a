// Bundle information from the component loader's record of what it loaded, or from a bundle's own
// Info.plist.
#include <AppKit/Bundle.h>

#include "../../audiotoolbox/ComponentBundle.h"
#include "CFText.h"
#include "PropertyListFile.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

namespace appkit {

namespace fs = std::filesystem;

namespace {

// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxInfoBytes = 1u << 20;

// Symbolic links are resolved in the part of the path that exists, so a linked spelling and a
// direct one give the same result. On an error the path is only tidied as text.
fs::path canonicalOrSame(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return (error ? path : resolved).lexically_normal();
}

}  // namespace

Bundle::Bundle(fs::path bundleFolder, oru::CFRef<CFDictionaryRef> infoDictionary)
    : folder(std::move(bundleFolder)), info(std::move(infoDictionary)) {}

// Searches only what the component loader has loaded, not the disk. The identifier must match
// exactly, including case, and the first match wins.
std::optional<Bundle> Bundle::withIdentifier(std::string_view identifier) {
  for (oru::components::LoadedBundle& loaded : oru::components::loadedBundles()) {
    const auto id = detail::textOf(CFDictionaryGetValue(loaded.info.get(), CFSTR("CFBundleIdentifier")));
    if (id && *id == identifier) return Bundle(std::move(loaded.bundle), std::move(loaded.info));
  }
  return std::nullopt;
}

std::optional<Bundle> Bundle::atPath(const fs::path& path) {
  const fs::path folder = canonicalOrSame(path);
  detail::PropertyListRead read = detail::readPropertyListFile(folder / "Contents" / "Info.plist", kMaxInfoBytes);
  // The result is tested first because CFGetTypeID must not be given null. A property list may
  // also have an array or a string at its root, which infoValue could not look keys up in.
  if (read.result != detail::ReadResult::Ok || CFGetTypeID(read.plist.get()) != CFDictionaryGetTypeID()) {
    return std::nullopt;
  }
  // read still releases its own reference on return, so the new owner takes a second one.
  auto dictionary = oru::CFRef<CFDictionaryRef>::retain(static_cast<CFDictionaryRef>(read.plist.get()));
  return Bundle(folder, std::move(dictionary));
}

std::optional<Bundle> Bundle::containing(const void* address) {
  const auto image = imagePathOf(address);
  if (!image) return std::nullopt;
  const fs::path executable = canonicalOrSame(*image);
  for (oru::components::LoadedBundle& loaded : oru::components::loadedBundles()) {
    if (loaded.executable == executable) return Bundle(std::move(loaded.bundle), std::move(loaded.info));
  }
  // The executable, its platform folder, then Contents.
  const fs::path contents = executable.parent_path().parent_path();
  // For Foo.component/Contents/linux/Foo.so, two steps up give Contents and a third gives
  // Foo.component. An image in any other layout has no bundle.
  if (contents.filename() != "Contents") return std::nullopt;
  return atPath(contents.parent_path());
}

fs::path Bundle::resourcesPath() const { return folder / "Contents" / "Resources"; }

oru::CFRef<CFTypeRef> Bundle::infoValue(std::string_view key) const {
  const oru::CFRef<CFStringRef> name = detail::makeString(key);
  if (!name) return {};
  // The dictionary owns what it returns, so the value is retained and can outlive this Bundle.
  return oru::CFRef<CFTypeRef>::retain(CFDictionaryGetValue(info.get(), name.get()));
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  return detail::textOf(infoValue(key).get());
}

std::optional<fs::path> imagePathOf(const void* address) {
  Dl_info image{};
  // dladdr reports failure with 0, not with -1.
  if (!address || dladdr(address, &image) == 0 || !image.dli_fname || !*image.dli_fname) return std::nullopt;
  return fs::path(image.dli_fname);
}

}  // namespace appkit
