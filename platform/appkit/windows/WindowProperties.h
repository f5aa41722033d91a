// The properties a window manager reads from a top-level window: title, size hints (ICCCM normal hints),
// window type and stacking (EWMH), the close protocol.
#pragma once

#include "X11Connection.h"

#include <string_view>

namespace appkit::x11 {

// Size constraints in pixels; 0 leaves a constraint out.
struct SizeHints {
  int minWidth = 0, minHeight = 0;
  // When set, the user cannot resize: minimum and maximum are this size.
  int fixedWidth = 0, fixedHeight = 0;
  int aspectX = 0, aspectY = 0;
  // A position the program chose (center()), so that the window manager keeps it.
  bool hasPosition = false;
  int x = 0, y = 0;
  // The size the window would like (an embedded window's: embedding toolkits read it as such).
  int baseWidth = 0, baseHeight = 0;
};

void setTitle(Connection& c, ::Window window, std::string_view title);
void setSizeHints(Connection& c, ::Window window, const SizeHints& hints);
// WM_DELETE_WINDOW (the close box asks instead of killing the connection), the class hint.
void setTopLevelProtocols(Connection& c, ::Window window);
void setWindowType(Connection& c, ::Window window, Atom type);
// Keeps window above owner (for a utility panel).
void setTransientFor(Connection& c, ::Window window, ::Window owner);
// The top-level window that window lies in: the nearest ancestor a window manager manages (it carries
// WM_STATE), else the ancestor just below the root; window itself when it is top-level or gone.
::Window topLevelOf(Connection& c, ::Window window);
// The state a window is mapped in: above every normal window.
void setInitialStateAbove(Connection& c, ::Window window);
// Asks the window manager to activate window (raise and focus).
void requestActivation(Connection& c, ::Window window);

// The aspect ratio width : height as small integers (both 0 when either is not positive).
void aspectIntegers(double width, double height, int& x, int& y) noexcept;

}  // namespace appkit::x11
