// The fonts the plug-in ships in its bundle's Resources folder, registered once per process so that the
// drawing code can name them. By default the bundle is found from the code image that holds this file's
// functions: the plug-in's executable in the product (the framework is linked into it), the program in a
// test. A format whose host names the bundle passes its folder instead.
#include "BundleFonts.h"
#include "PanelController.h"

#include <AppKit/Font.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace oru::ui {

namespace {

int gAttempts = 0;  // main thread

// One attempt per process, counted before trying so that a failure is not retried by the next panel.
bool firstAttempt() {
  if (gAttempts > 0) return false;
  gAttempts = 1;
  return true;
}

bool isFontFile(const std::filesystem::path& entry) {
  std::string extension = entry.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".otf" || extension == ".ttf";
}

}  // namespace

namespace detail {

std::optional<std::filesystem::path> resourcesFolderOf(const void* address) {
  Dl_info image{};
  if (address == nullptr || dladdr(address, &image) == 0 || image.dli_fname == nullptr || *image.dli_fname == '\0') {
    return std::nullopt;
  }
  const std::filesystem::path executable(image.dli_fname);
  return executable.parent_path().parent_path() / "Resources";
}

int registerFontsIn(const std::filesystem::path& folder) {
  int registered = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (isFontFile(it->path()) && appkit::registerFontFile(it->path())) ++registered;
  }
  return registered;
}

int bundleFontAttempts() noexcept { return gAttempts; }

}  // namespace detail

void registerBundleFonts() {
  if (!firstAttempt()) return;
  try {
    const auto self = static_cast<void (*)()>(&registerBundleFonts);
    if (const auto folder = detail::resourcesFolderOf(reinterpret_cast<const void*>(self))) {
      detail::registerFontsIn(*folder);
    }
  } catch (...) {
    // Out of memory while listing: the panel draws with the fallback fonts.
  }
}

void registerBundleFonts(const std::filesystem::path& resourcesFolder) {
  if (!firstAttempt()) return;
  try {
    detail::registerFontsIn(resourcesFolder);
  } catch (...) {
    // Out of memory while listing: the panel draws with the fallback fonts.
  }
}

}  // namespace oru::ui
