// The view base class: a flipped rectangle of a window (points, origin at the top left, y down) that
// draws itself on request and receives the mouse and the scroll wheel. Subclasses override the hooks.
// Main thread only. Views are held by shared_ptr (the window holds its content view), so that timers,
// menus and callbacks can refer to a view weakly (weak_from_this()).
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <memory>

namespace appkit {

class Window;

// A press, drag or release of the primary (left) button.
struct MouseEvent {
  Point location;      // in the view's coordinates, points
  // 1, then 2, 3, ... for presses close in time and place (see Window.h); drags and the release carry
  // the count of their press.
  int clickCount = 1;
  bool shift = false;  // Shift held
};

// One movement of the scroll wheel. A wheel click (X buttons 4 and 5) is one line: deltaY = +1 for a
// click away from the user (scrolling up), -1 towards; precise is false. Precise deltas (touchpads, in
// points) are never produced here but views should accept them.
struct ScrollEvent {
  Point location;  // in the view's coordinates, points
  double deltaX = 0, deltaY = 0;
  bool precise = false;
  bool shift = false;
};

class APPKIT_EXPORT View : public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The frame in the window's points; a content view sits at (0, 0). bounds() is (0, 0, frame size).
  Rect frame() const noexcept { return frameRect; }
  Rect bounds() const noexcept { return Rect{{0, 0}, frameRect.size}; }
  void setFrameOrigin(Point origin) noexcept { frameRect.origin = origin; }
  // Changes the size (negative sizes count as 0); when it changed, calls frameSizeDidChange and, in a
  // window, resizes the window to match. Marks the view for display.
  void setFrameSize(Size size);
  void setFrame(const Rect& frame);

  // Always true here: every view's y axis grows downwards.
  virtual bool isFlipped() const { return true; }
  // True when drawRect paints every pixel of the bounds; otherwise the window clears them first.
  virtual bool isOpaque() const { return false; }

  // Asks for a drawRect at the end of the present run-loop turn (several requests give one draw).
  void setNeedsDisplay(bool needed = true);
  bool needsDisplay() const noexcept { return displayNeeded; }

  // Draws the view: the current graphics context (GraphicsContext::current()) is set up in the view's
  // points, flipped, at the window's backing scale. dirty is the area to paint (the whole bounds here).
  virtual void drawRect(const Rect& dirty);

  virtual void mouseDown(const MouseEvent& event);
  virtual void mouseDragged(const MouseEvent& event);
  virtual void mouseUp(const MouseEvent& event);
  virtual void scrollWheel(const ScrollEvent& event);
  // Whether a click that activates the window should also act. X delivers that click to the window
  // anyway, so every press reaches the view; the answer is kept for code shared with other platforms.
  virtual bool acceptsFirstMouse() const { return false; }

  // The window showing the view, or nullptr. Not owned.
  Window* window() const noexcept { return hostWindow; }
  // The window's backing scale (pixels per point), 1 outside a window.
  double backingScale() const noexcept;

  // Called after the view entered a window (window() set) or left one (window() null).
  virtual void viewDidMoveToWindow() {}
  // Called after the window's backing scale changed (the view is marked for display first).
  virtual void viewDidChangeBackingProperties() {}
  // Called by setFrameSize after the size changed, with the size before.
  virtual void frameSizeDidChange(Size oldSize) { (void)oldSize; }

 private:
  friend class Window;
  // Window side: attach or detach without calling the hooks (the window calls them).
  void attachToWindow(Window* window) noexcept { hostWindow = window; }

  Rect frameRect;
  bool displayNeeded = true;
  Window* hostWindow = nullptr;
};

}  // namespace appkit
