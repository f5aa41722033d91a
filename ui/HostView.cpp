// The host view: construction through a panel builder, event forwarding, the poll timer and the view's
// life in and out of windows.
#include "HostView.h"

#include <AppKit/GraphicsContext.h>

#include <AppKit/Window.h>

#include <cmath>
#include <utility>

namespace oru::ui {

namespace {

constexpr double kPollSeconds = 1.0 / 30;
// Precise (touchpad) wheel deltas are in points; a wheel click is one line. Both move a knob alike.
constexpr double kPreciseScrollFactor = 0.1;

}  // namespace

appkit::Size viewFrameSize(const PanelController& pc) {
  return {std::round(pc.width * pc.scale), std::round(pc.shownHeight() * pc.scale)};
}

void HostView::attach(const std::shared_ptr<HostView>& view) {
  PanelController& built = *view->pc;
  built.poll();
  built.view = view;
  built.onResize = [weak = std::weak_ptr<HostView>(view)] {
    const std::shared_ptr<HostView> self = weak.lock();
    if (!self) return;
    self->setFrameSize(viewFrameSize(*self->pc));
    self->setNeedsDisplay();
  };
}

HostView::HostView(Key, appkit::Size frame, std::unique_ptr<PanelController> panel)
    : appkit::View(appkit::Rect{{0, 0}, frame}), pc(std::move(panel)) {}

HostView::~HostView() {
  if (timer) timer->invalidate();
  if (pc && pc->onClose) pc->onClose();
}

void HostView::drawRect(const appkit::Rect&) {
  // Outside a window (drawn into a bitmap by a host) the context's own resolution is the backing scale,
  // so the static layer is cached at the pixels it is drawn to.
  if (!window()) {
    if (const appkit::GraphicsContext* context = appkit::GraphicsContext::current()) {
      pc->backingScale = context->backingScale();
    }
  }
  pc->draw();
}

void HostView::mouseDown(const appkit::MouseEvent& event) {
  pc->mouseDown(event.location, event.clickCount, event.shift);
  setNeedsDisplay();
}

void HostView::mouseDragged(const appkit::MouseEvent& event) {
  pc->mouseDragged(event.location, event.shift);
  setNeedsDisplay();
}

void HostView::mouseUp(const appkit::MouseEvent&) {
  pc->mouseUp();
  setNeedsDisplay();
}

void HostView::scrollWheel(const appkit::ScrollEvent& event) {
  pc->scroll(event.location, event.deltaY * (event.precise ? kPreciseScrollFactor : 1.0), event.shift);
  setNeedsDisplay();
}

void HostView::viewDidMoveToWindow() {
  if (window()) pc->backingScale = window()->backingScale();
  timer.reset();
  if (!window()) {
    if (pc->onClose) pc->onClose();
    return;
  }
  // The timer holds the view weakly: the window alone keeps it alive.
  timer = appkit::Timer::repeating(kPollSeconds, [weak = weak_from_this()] {
    const auto self = std::static_pointer_cast<HostView>(weak.lock());
    if (self && self->window() && self->pc->poll()) self->setNeedsDisplay();
  });
}

void HostView::viewDidChangeBackingProperties() {
  if (window()) {
    pc->backingScale = window()->backingScale();
    pc->staticImage.reset();
  }
  setNeedsDisplay();
}

}  // namespace oru::ui
