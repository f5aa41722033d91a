// Top-level windows of the X server the tests run on, as a user (or the window manager a bare Xvfb lacks)
// finds and closes them. Test code on the test's own display connection.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace oru::test {

// The mapped top-level window of that name, or 0. Without a window manager the top-level windows are the
// root's children.
inline ::Window mappedTopLevelNamed(Display* display, const std::string& wanted) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    char* name = nullptr;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        XFetchName(display, children[i], &name) && name != nullptr && wanted == name) {
      found = children[i];
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user clicks the window's close box.
inline void askToClose(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace oru::test
