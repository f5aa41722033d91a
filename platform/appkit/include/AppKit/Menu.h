// A pop-up menu: a list of items over a view, the current item marked with a check. Chosen by releasing
// the button on an item (after pressing in the menu, or dragging into it from the press that opened it)
// or with the arrow keys and Return; cancelled by Escape or a press outside the menu. Main thread only.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <string>
#include <vector>

namespace appkit {

class View;

// Shows items (UTF-8 titles) in rows of equal height, as a pop-up button does: at least as wide as
// anchor, with the row of item `selected` (marked with a check; -1 for none, then the first row) over
// anchor, which is in view's coordinates (points); the menu is moved to stay on the screen. Runs a
// nested run loop (timers and redraws go on) and grabs the pointer and keyboard until it closes.
// Returns the chosen index, or -1 when cancelled, when items is empty, or when view is in no window.
APPKIT_EXPORT int popUpMenu(const std::vector<std::string>& items, int selected, View& view,
                            const Rect& anchor);

// The same with the selected row's top-left corner at location.
APPKIT_EXPORT int popUpMenu(const std::vector<std::string>& items, int selected, View& view,
                            Point location);

}  // namespace appkit
