// The main screen: its size and the part not taken by panels and docks, in points (pixels divided by
// Window::defaultBackingScale()), origin at the screen's top left, y down. Main thread only.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <optional>

namespace appkit {

struct Screen {
  Rect frame;         // the whole screen (the root window)
  Rect visibleFrame;  // frame less what the window manager reserves (its published work area)
};

// The default screen of the X display; nothing when no display can be opened.
APPKIT_EXPORT std::optional<Screen> mainScreen();

// mainScreen()'s visible frame, or kNoScreenFrame without a display (for tools that need a size).
inline constexpr Rect kNoScreenFrame{{0, 0}, {1920, 1080}};
APPKIT_EXPORT Rect mainScreenVisibleFrame();

}  // namespace appkit
