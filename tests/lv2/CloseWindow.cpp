// Asks an X11 top-level window to close as a window manager's close button does: a WM_DELETE_WINDOW client
// message. The tests' private X server runs no window manager, and xdotool's windowclose destroys the
// window instead, which the application sees as a fault rather than as the user closing it.
//   x11-close-window WINDOW    (the window's id, decimal or 0x hexadecimal)
// Exit status 0 when the message was delivered, 1 when the window is gone or does not take part in
// WM_DELETE_WINDOW, 2 for a usage error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Xlib reports a request's failure to one process-wide handler; it only records that one happened.
bool gRequestFailed = false;

int recordFailure(Display*, XErrorEvent*) {
  gRequestFailed = true;
  return 0;
}

bool takesDeleteWindow(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
  XFree(protocols);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
  if (id == 0 || *end != '\0') {
    std::fprintf(stderr, "usage: x11-close-window WINDOW\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11-close-window: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(recordFailure);
  const Window window = id;
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int status = 0;
  if (!takesDeleteWindow(display, window, deleteWindow) || gRequestFailed) {
    std::fprintf(stderr, "x11-close-window: window 0x%lx does not take WM_DELETE_WINDOW\n", id);
    status = 1;
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    if (gRequestFailed) {
      std::fprintf(stderr, "x11-close-window: window 0x%lx is gone\n", id);
      status = 1;
    }
  }
  XCloseDisplay(display);
  return status;
}
