/*
 * Turns plain values into the properties and client messages from which an X11 window manager
 * learns how to treat a window. The functions keep no state: they take the display and the
 * interned atoms from the caller's Connection. Properties are replaced whole, so a later call
 * overrides an earlier one instead of adding to it. topLevelOf is the one that reads, waiting for
 * the server's replies as it climbs the window tree. aspectIntegers yields an integer pair in the
 * form SizeHints carries as aspectX and aspectY.
 */
#include "WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cmath>
#include <numeric>
#include <string>

namespace appkit::x11 {

void setTitle(Connection& c, ::Window window, std::string_view title) {
  const std::string text(title);
  // WM_NAME for older tools (converted to the ICCCM encodings), _NET_WM_NAME in UTF-8 for the rest.
  Xutf8SetWMProperties(c.display, window, text.c_str(), text.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
  XChangeProperty(c.display, window, c.atoms.netWmName, c.atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void setSizeHints(Connection& c, ::Window window, const SizeHints& hints) {
  // A field counts only when its flag is set, so starting from zeros leaves out each group that is
  // not filled in below.
  XSizeHints h{};
  // A fixed size needs both dimensions and wins over a minimum; 400 x 0 falls through to the
  // minimum branch.
  if (hints.fixedWidth > 0 && hints.fixedHeight > 0) {
    h.flags |= PMinSize | PMaxSize;
    h.min_width = h.max_width = hints.fixedWidth;
    h.min_height = h.max_height = hints.fixedHeight;
  } else if (hints.minWidth > 0 || hints.minHeight > 0) {
    h.flags |= PMinSize;
    h.min_width = hints.minWidth;
    h.min_height = hints.minHeight;
  }
  if (hints.aspectX > 0 && hints.aspectY > 0) {
    h.flags |= PAspect;
    h.min_aspect.x = h.max_aspect.x = hints.aspectX;
    h.min_aspect.y = h.max_aspect.y = hints.aspectY;
  }
  if (hints.hasPosition) {
    h.flags |= USPosition | PPosition;
    h.x = hints.x;
    h.y = hints.y;
  }
  if (hints.baseWidth > 0 && hints.baseHeight > 0) {
    h.flags |= PBaseSize;
    h.base_width = hints.baseWidth;
    h.base_height = hints.baseHeight;
  }
  XSetWMNormalHints(c.display, window, &h);
}

void setTopLevelProtocols(Connection& c, ::Window window) {
  Atom protocols[] = {c.atoms.wmDeleteWindow};
  XSetWMProtocols(c.display, window, protocols, 1);
  std::string name = program_invocation_short_name;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(c.display, window, &hint);
}

void setWindowType(Connection& c, ::Window window, Atom type) {
  // Format 32 data is handed to Xlib as an array of longs, which is what an Atom is, even where a
  // long has 64 bits.
  XChangeProperty(c.display, window, c.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
}

void setTransientFor(Connection& c, ::Window window, ::Window owner) {
  XSetTransientForHint(c.display, window, owner);
}

::Window topLevelOf(Connection& c, ::Window window) {
  ::Window found = window;
  // found trails w by one step: with root > A > B and no WM_STATE anywhere, starting at B ends
  // with w at the root and found at A.
  for (::Window w = window; w != 0 && w != c.root;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asking for zero length fetches no data; the returned type alone tells whether the property
    // exists.
    const bool managed = XGetWindowProperty(c.display, w, c.atoms.wmState, 0, 0, False, AnyPropertyType, &type,
                                            &format, &count, &after, &data) == Success &&
                         type != None;
    if (data) XFree(data);
    if (managed) return w;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(c.display, w, &root, &parent, &children, &childCount)) break;
    if (children) XFree(children);
    found = w;
    w = parent;
  }
  return found;
}

void setInitialStateAbove(Connection& c, ::Window window) {
  const Atom state = c.atoms.netWmStateAbove;
  XChangeProperty(c.display, window, c.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&state), 1);
}

void requestActivation(Connection& c, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atoms.netActiveWindow;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // source: an application
  event.xclient.data.l[1] = static_cast<long>(lastEventTime());
  // The root window and these masks bring the message to the window manager, which selects
  // substructure redirection there.
  XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void aspectIntegers(double width, double height, int& x, int& y) noexcept {
  x = y = 0;
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
  // Hundredths keep ratios such as 812.5 : 300 exact; reduce to the smallest pair, and keep both within
  // what XSizeHints holds.
  double scale = 100;
  while ((width * scale > 1e9 || height * scale > 1e9) && scale > 1e-9) scale /= 10;
  // 812.5 : 300 becomes 81250 : 30000, whose divisor 1250 leaves 65 : 24.
  long w = std::lround(width * scale), h = std::lround(height * scale);
  // A very lopsided ratio can round one side to 0, which setSizeHints would take as no ratio.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  const long g = std::gcd(w, h);
  x = static_cast<int>(w / g);
  y = static_cast<int>(h / g);
}

}  // namespace appkit::x11
