/*
 * Holds a view's frame and redraw flag and passes size changes on to the host window. The drawing
 * and mouse handlers here are empty defaults.
 */
#include <AppKit/View.h>
#include <AppKit/Window.h>

#include <cmath>

namespace appkit {
namespace {

// NaN, infinities and negative values become 0.
double nonNegative(double v) noexcept { return std::isfinite(v) && v > 0 ? v : 0; }

Size validSize(Size s) noexcept { return {nonNegative(s.width), nonNegative(s.height)}; }

}  // namespace

View::View(const Rect& frame) : frameRect{frame.origin, validSize(frame.size)} {}

View::~View() = default;

void View::setFrameSize(Size size) {
  size = validSize(size);
  // An unchanged size stops here, with no redraw, hook or window resize.
  if (size == frameRect.size) return;
  const Size oldSize = frameRect.size;
  frameRect.size = size;
  displayNeeded = true;
  // The new size is already stored, so the hook and then the window both read it from the frame.
  frameSizeDidChange(oldSize);
  if (hostWindow) hostWindow->contentViewFrameSizeDidChange();
}

void View::setFrame(const Rect& frame) {
  setFrameOrigin(frame.origin);
  setFrameSize(frame.size);
}

void View::setNeedsDisplay(bool needed) { displayNeeded = needed; }

void View::drawRect(const Rect&) {}
void View::mouseDown(const MouseEvent&) {}
void View::mouseDragged(const MouseEvent&) {}
void View::mouseUp(const MouseEvent&) {}
void View::scrollWheel(const ScrollEvent&) {}

double View::backingScale() const noexcept { return hostWindow ? hostWindow->backingScale() : 1.0; }

}  // namespace appkit
