// The process's one connection to the X server and the table that routes its events to the windows and
// menus of this layer. Main thread only.
#pragma once

#include <X11/Xlib.h>

namespace appkit::x11 {

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, wmState;
  Atom utf8String, netWmName;
  Atom netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeUtility, netWmWindowTypePopupMenu;
  Atom netWmState, netWmStateAbove, netActiveWindow;
  Atom netWorkarea, netCurrentDesktop;
};

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Atoms atoms{};
};

// Opens the display named by DISPLAY on first use and keeps it for the process. nullptr when it cannot
// be opened; the next call tries again. X protocol errors are ignored (a request on a window that is
// already gone must not end the process); losing the connection ends the process, as Xlib does.
Connection* connection();
// The connection when it is already open, without trying to open it.
Connection* openedConnection() noexcept;

// Something that owns X windows and handles their events.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual void handleEvent(const XEvent& event) = 0;
  // Draws what needs drawing; called at the end of every run-loop turn.
  virtual void displayIfNeeded() = 0;
};

// Routes the events of window to target until removeTarget.
void addTarget(::Window window, EventTarget* target);
void removeTarget(::Window window) noexcept;

// Handles every event already received, reading what the server has sent without waiting.
void dispatchEvents(Connection& connection);
// displayIfNeeded on every target.
void displayTargets();

// Server time of the last event handled, for grabs (CurrentTime before any).
Time lastEventTime() noexcept;

// The screen area in pixels, less the window manager's work area when it publishes one.
XRectangle visibleArea(Connection& connection);

}  // namespace appkit::x11
