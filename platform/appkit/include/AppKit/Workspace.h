// Opening documents and web pages with the desktop's preferred application. Main thread in practice;
// safe from any thread.
#pragma once

#include <AppKit/Export.h>

#include <string_view>

namespace appkit {

// Starts `xdg-open url` (found on PATH, the URL as its one argument, no shell) and returns at once;
// the child is reaped in the background. False when it could not be started, or when url is empty,
// holds a NUL or begins with '-' (it would read as an option).
APPKIT_EXPORT bool openURL(std::string_view url);

}  // namespace appkit
