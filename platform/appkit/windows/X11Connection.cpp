/*
 * Opens the display once, drains its event queue into registered targets, and reports the last
 * event time and the usable screen area. connection() fills a Connection with the screen's
 * defaults and the interned atoms, and that object is then passed to the functions that talk to
 * the server. Targets sit in a table keyed by window, which dispatchEvents and displayTargets
 * search afresh for each window because a handler may change it. The state is shared without a
 * lock, so calls must stay on one thread.
 */
#include "X11Connection.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace appkit::x11 {
namespace {

Connection* gConnection = nullptr;
Time gLastEventTime = CurrentTime;

std::unordered_map<::Window, EventTarget*>& targets() {
  // The table is never freed, so a target destroyed during static destruction can still call
  // removeTarget.
  static auto* table = new std::unordered_map<::Window, EventTarget*>;
  return *table;
}

// Xlib's default handler would print the error and exit. This one is installed for the whole
// process, not just for one window.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

Atoms internAtoms(Display* display) {
  // The order must match fields below. The static_assert catches a missing entry but not two
  // swapped ones.
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_STATE",
                         "UTF8_STRING",
                         "_NET_WM_NAME",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP"};
  constexpr int count = sizeof names / sizeof names[0];
  Atom atoms[count];
  // One call resolves the whole list in a single round trip. False creates names the server does
  // not know yet.
  XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
  Atoms a;
  Atom* fields[] = {&a.wmProtocols,           &a.wmDeleteWindow,        &a.wmState,
                    &a.utf8String,            &a.netWmName,             &a.netWmWindowType,
                    &a.netWmWindowTypeNormal, &a.netWmWindowTypeUtility, &a.netWmWindowTypePopupMenu,
                    &a.netWmState,            &a.netWmStateAbove,       &a.netActiveWindow,
                    &a.netWorkarea,           &a.netCurrentDesktop};
  static_assert(sizeof fields / sizeof fields[0] == count);
  for (int i = 0; i < count; ++i) *fields[i] = atoms[i];
  return a;
}

::Window eventWindow(const XEvent& event) {
  // Structure events name the window they are about in xconfigure.window etc., which for the events
  // selected here (StructureNotifyMask on the window itself) equals xany.window.
  return event.xany.window;
}

// CurrentTime stands for an event whose time is not taken, and dispatchEvents then keeps the
// previous time.
Time eventTime(const XEvent& event) {
  switch (event.type) {
    case ButtonPress:
    case ButtonRelease: return event.xbutton.time;
    case MotionNotify: return event.xmotion.time;
    case KeyPress:
    case KeyRelease: return event.xkey.time;
    default: return CurrentTime;
  }
}

// The CARDINAL property of the root window as 32-bit values (Xlib hands them out as longs).
std::vector<long> cardinals(Connection& c, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  // The limit of 1024 counts 32-bit units, enough for the four work area values of 256 desktops.
  if (XGetWindowProperty(c.display, c.root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    // The call also succeeds when the property is absent or has another type, so both are checked
    // before the data is read as longs.
    if (type == XA_CARDINAL && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

}  // namespace

Connection* connection() {
  if (gConnection) return gConnection;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSetErrorHandler(ignoreErrors);
  auto* c = new Connection;  // kept for the process
  c->display = display;
  c->screen = DefaultScreen(display);
  c->root = RootWindow(display, c->screen);
  c->visual = DefaultVisual(display, c->screen);
  c->depth = DefaultDepth(display, c->screen);
  c->atoms = internAtoms(display);
  gConnection = c;
  return c;
}

Connection* openedConnection() noexcept { return gConnection; }

// The table does not own target, which must be removed before it is destroyed. Registering a
// window again replaces its target.
void addTarget(::Window window, EventTarget* target) { targets()[window] = target; }

void removeTarget(::Window window) noexcept { targets().erase(window); }

void dispatchEvents(Connection& c) {
  // XPending flushes the output buffer and reads what has arrived; handlers may run nested loops that
  // take events too, so each event is fetched just before it is handled.
  while (XPending(c.display) > 0) {
    XEvent event;
    XNextEvent(c.display, &event);
    // Stored before the handler runs, so that lastEventTime() called inside it gives the time of
    // the event being handled.
    if (const Time t = eventTime(event); t != CurrentTime) gLastEventTime = t;
    // Events still queued for a window after removeTarget find no entry and are dropped.
    const auto found = targets().find(eventWindow(event));
    if (found != targets().end()) found->second->handleEvent(event);
  }
}

void displayTargets() {
  // A drawing may open or close windows: walk a snapshot and look each one up again.
  std::vector<::Window> windows;
  windows.reserve(targets().size());
  for (const auto& entry : targets()) windows.push_back(entry.first);
  // A window closed by an earlier drawing is skipped; one opened meanwhile waits for the next
  // call.
  for (const ::Window w : windows) {
    const auto found = targets().find(w);
    if (found != targets().end()) found->second->displayIfNeeded();
  }
}

Time lastEventTime() noexcept { return gLastEventTime; }

XRectangle visibleArea(Connection& c) {
  const int width = DisplayWidth(c.display, c.screen);
  const int height = DisplayHeight(c.display, c.screen);
  XRectangle area{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
  // _NET_WORKAREA holds x, y, width, height for each desktop; take the current desktop's.
  const std::vector<long> workArea = cardinals(c, c.atoms.netWorkarea);
  const std::vector<long> desktop = cardinals(c, c.atoms.netCurrentDesktop);
  std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(std::max(0L, desktop[0]));
  // Desktop 2 needs 12 values; if only 4 are published, the first desktop's area is used. With
  // fewer than 4 the whole screen stands.
  if (workArea.size() < 4 * (index + 1)) index = 0;
  if (workArea.size() >= 4 * (index + 1)) {
    // The edges are clamped, not the sizes: on a 1920 x 1080 screen, 0, 30, 1920, 1100 gives y0 =
    // 30 and y1 = 1080, so a height of 1050. Using x0 and y0 as lower bounds keeps a negative size
    // from wrapping when it becomes unsigned.
    const long x0 = std::clamp(workArea[4 * index], 0L, static_cast<long>(width));
    const long y0 = std::clamp(workArea[4 * index + 1], 0L, static_cast<long>(height));
    const long x1 = std::clamp(workArea[4 * index] + workArea[4 * index + 2], x0, static_cast<long>(width));
    const long y1 = std::clamp(workArea[4 * index + 1] + workArea[4 * index + 3], y0, static_cast<long>(height));
    // An area with no width or height left on the screen is ignored in favour of the whole screen.
    if (x1 > x0 && y1 > y0) {
      area = {static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(x1 - x0),
              static_cast<unsigned short>(y1 - y0)};
    }
  }
  return area;
}

}  // namespace appkit::x11
