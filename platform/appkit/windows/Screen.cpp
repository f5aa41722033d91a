/*
 * Measures the X screen in points by dividing pixels by the default backing scale: 3840 pixels at
 * scale 2 are 1920 points. Without a connection mainScreen gives nullopt, and
 * mainScreenVisibleFrame a fixed frame.
 */
#include <AppKit/Screen.h>
#include <AppKit/Window.h>

#include "X11Connection.h"

namespace appkit {

std::optional<Screen> mainScreen() {
  x11::Connection* c = x11::connection();
  if (!c) return std::nullopt;
  const double scale = Window::defaultBackingScale();
  const XRectangle area = x11::visibleArea(*c);
  Screen screen;
  screen.frame = makeRect(0, 0, DisplayWidth(c->display, c->screen) / scale,
                          DisplayHeight(c->display, c->screen) / scale);
  screen.visibleFrame = makeRect(area.x / scale, area.y / scale, area.width / scale, area.height / scale);
  return screen;
}

Rect mainScreenVisibleFrame() {
  const std::optional<Screen> screen = mainScreen();
  return screen ? screen->visibleFrame : kNoScreenFrame;
}

}  // namespace appkit
