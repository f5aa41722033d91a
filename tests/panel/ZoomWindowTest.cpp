// The LEARN zoom window on an X server (Xvfb; skipped without a display), read back through a connection
// of the test's own: it opens as a floating utility panel sized from the screen with its aspect and
// minimum-size hints, floats above the panel's own window at its backing scale, redraws from its timer,
// is raised rather than duplicated by a second ZOOM, is replaced after its close box was used, and
// closeZoomWindow closes it, forgets it and stops the view's timer.
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <HostView.h>
#include <PanelController.h>
#include <PanelShared.h>
#include <ZoomWindow.h>
#include <rack/Rack.h>

// After the panel's headers: Xlib's macros clash with some of their names.
#include "XTestSupport.h"

#include <AppKit/Panel.h>
#include <AppKit/Screen.h>
#include <AppKit/Window.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>
#include <ios>
#include <memory>
#include <utility>
#include <vector>

namespace {

namespace sorvanta = oru::ui::sorvanta;
using oru::ui::HostView;
using oru::ui::PanelController;

constexpr double Lw = 412, Lh = 216;
constexpr uint32_t kBackground = 0x1f2124;  // sRGB (0.12, 0.13, 0.14)

// Each channel within 2 of the other's (the server's pixels may truncate rather than round).
bool nearColour(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  }
  return true;
}

class ZoomWindowTest : public appkit::test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(instance.unit(), nullptr);
    pc = oru::ui::rack::makePanel(oru::ui::panelInstanceOf(instance.unit()), "zoomtest", 330);
    sorvanta::applyTheme(*pc, 1);
  }
  void TearDown() override {
    sorvanta::closeZoomWindow();
    XTest::TearDown();
  }

  static ::Window xid(const appkit::Window& w) { return static_cast<::Window>(w.nativeHandle()); }

  // Where window stands among the root's children, bottom first; -1 when it is not one of them.
  int stackingIndex(const appkit::Window& w) const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
    const std::vector<::Window> order(children, children + count);
    if (children) XFree(children);
    const auto it = std::find(order.begin(), order.end(), xid(w));
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }

  bool viewable(const appkit::Window& w) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, xid(w), &attributes) && attributes.map_state == IsViewable;
  }

  XSizeHints sizeHints(const appkit::Window& w) const {
    XSizeHints hints{};
    long supplied = 0;
    EXPECT_TRUE(XGetWMNormalHints(display, xid(w), &hints, &supplied));
    return hints;
  }

  // The user's close box: the window manager's delete request.
  void pressCloseBox(const appkit::Window& w) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid(w);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid(w), False, NoEventMask, &event);
    XFlush(display);
  }

  std::shared_ptr<sorvanta::ZoomView> zoomView() const {
    sorvanta::ZoomDelegate* delegate = sorvanta::detail::zoomDelegate();
    return delegate ? delegate->view : nullptr;
  }

  oru::test::TestInstance instance;
  std::unique_ptr<PanelController> pc;
};

TEST_F(ZoomWindowTest, OpensAFloatingPanelSizedFromTheScreenWithAspectAndMinimumSizeHints) {
  sorvanta::openZoomWindow(*pc);
  appkit::Panel* zoom = sorvanta::detail::zoomWindow();
  ASSERT_NE(zoom, nullptr);
  EXPECT_TRUE(zoom->isVisible());
  EXPECT_EQ(zoom->title(), "SORVANTA  LEARN");
  ASSERT_TRUE(waitFor([&] { return viewable(*zoom); }));

  const appkit::Rect screen = appkit::mainScreenVisibleFrame();
  const double w = std::min(0.85 * screen.size.height * Lw / Lh, 0.85 * screen.size.width);
  EXPECT_NEAR(zoom->contentSize().width, w, 1e-9);
  EXPECT_NEAR(zoom->contentSize().height, Lh * w / Lw + 24, 1e-9);

  const XSizeHints hints = sizeHints(*zoom);
  const double backing = zoom->backingScale();
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, static_cast<int>(500 * backing));
  EXPECT_EQ(hints.min_height, static_cast<int>(300 * backing));
  ASSERT_TRUE(hints.flags & PAspect);
  // (412 + 24) : (216 + 24), both ways.
  EXPECT_EQ(static_cast<long>(hints.min_aspect.x) * 240, static_cast<long>(hints.min_aspect.y) * 436);
  EXPECT_EQ(static_cast<long>(hints.max_aspect.x) * 240, static_cast<long>(hints.max_aspect.y) * 436);

  // A utility window, the platform's floating panel.
  Atom type = None, actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, xid(*zoom), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                               XA_ATOM, &actual, &format, &count, &after, &data),
            Success);
  if (data && count == 1) type = *reinterpret_cast<Atom*>(data);
  if (data) XFree(data);
  EXPECT_EQ(type, XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False));
}

TEST_F(ZoomWindowTest, FloatsAboveThePanelsWindowAtItsBackingScale) {
  const std::shared_ptr<HostView> view = HostView::makeView(
      oru::ui::panelInstanceOf(instance.unit()), [](std::unique_ptr<oru::ui::PanelInstance> panelInstance) {
        return oru::ui::rack::makePanel(std::move(panelInstance), "zoomtest", 330);
      });
  ASSERT_TRUE(view);
  const auto window = appkit::Window::make(view->frame().size, "panel", 2);
  ASSERT_TRUE(window);
  window->setContentView(view);
  window->show();

  sorvanta::openZoomWindow(*view->controller());
  appkit::Panel* zoom = sorvanta::detail::zoomWindow();
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->backingScale(), 2);
  ::Window owner = 0;
  ASSERT_TRUE(XGetTransientForHint(display, xid(*zoom), &owner));
  EXPECT_EQ(owner, xid(*window));
  EXPECT_EQ(sizeHints(*zoom).min_width, 1000) << "500 points at 2 pixels per point";

  // The panel's view leaving its window closes the zoom window (the panel's onClose, here by hand).
  sorvanta::closeZoomWindow();
  EXPECT_EQ(sorvanta::detail::zoomWindow(), nullptr);
}

TEST_F(ZoomWindowTest, RedrawsFromItsTimerAndStopsWhenClosedByCloseZoomWindow) {
  sorvanta::openZoomWindow(*pc);
  appkit::Panel* zoom = sorvanta::detail::zoomWindow();
  ASSERT_NE(zoom, nullptr);
  const std::shared_ptr<sorvanta::ZoomView> view = zoomView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->pc, pc.get());
  ASSERT_TRUE(view->timer);
  EXPECT_TRUE(view->timer->isValid());
  EXPECT_NEAR(view->timer->interval(), 1.0 / 30, 1e-12);
  EXPECT_TRUE(waitFor([&] { return viewable(*zoom) && nearColour(pixel(*zoom, 3, 3), kBackground); }))
      << std::hex << pixel(*zoom, 3, 3);
  // The middle of the window is the middle of the glass, clear of the display's drawing. Nothing but the
  // timer asks for frames, so a new palette shows only through it.
  const int cx = static_cast<int>(zoom->contentSize().width / 2), cy = static_cast<int>(zoom->contentSize().height / 2);
  const auto blueGlass = [&] {
    const uint32_t p = pixel(*zoom, cx, cy);
    return (p & 0xFF) > (p >> 16) + 40;
  };
  EXPECT_TRUE(waitFor(blueGlass));
  sorvanta::applyTheme(*pc, 0);  // AMBER
  EXPECT_TRUE(waitFor([&] {
    const uint32_t p = pixel(*zoom, cx, cy);
    return (p >> 16) > (p & 0xFF) + 40;
  }));

  sorvanta::closeZoomWindow();
  EXPECT_EQ(sorvanta::detail::zoomWindow(), nullptr);
  EXPECT_EQ(sorvanta::detail::zoomDelegate(), nullptr);
  EXPECT_FALSE(view->timer);
  EXPECT_EQ(view->pc, nullptr);
  EXPECT_EQ(view->window(), nullptr) << "the window is gone";
  sorvanta::closeZoomWindow();  // a second close has nothing to do
}

TEST_F(ZoomWindowTest, SecondZoomRaisesTheOpenWindowInsteadOfMakingAnother) {
  sorvanta::openZoomWindow(*pc);
  appkit::Panel* zoom = sorvanta::detail::zoomWindow();
  ASSERT_NE(zoom, nullptr);
  const std::shared_ptr<sorvanta::ZoomView> view = zoomView();
  ASSERT_TRUE(waitFor([&] { return viewable(*zoom); }));

  const auto other = appkit::Window::make({600, 400}, "on top", 1);
  ASSERT_TRUE(other);
  other->show();
  ASSERT_TRUE(waitFor([&] { return stackingIndex(*other) > stackingIndex(*zoom); }));

  sorvanta::openZoomWindow(*pc);
  EXPECT_EQ(sorvanta::detail::zoomWindow(), zoom);
  EXPECT_EQ(zoomView(), view);
  EXPECT_TRUE(waitFor([&] { return stackingIndex(*zoom) > stackingIndex(*other); }));
  EXPECT_TRUE(view->timer) << "still running";
}

TEST_F(ZoomWindowTest, CloseBoxStopsTheViewKeepsTheWindowAndTheNextZoomMakesANewOne) {
  sorvanta::openZoomWindow(*pc);
  appkit::Panel* zoom = sorvanta::detail::zoomWindow();
  ASSERT_NE(zoom, nullptr);
  const std::shared_ptr<sorvanta::ZoomView> first = zoomView();
  ASSERT_TRUE(waitFor([&] { return viewable(*zoom); }));

  pressCloseBox(*zoom);
  ASSERT_TRUE(waitFor([&] { return !zoom->isVisible(); }));
  EXPECT_FALSE(first->timer);
  EXPECT_EQ(first->pc, nullptr);
  EXPECT_EQ(sorvanta::detail::zoomWindow(), zoom) << "kept until the next ZOOM";

  sorvanta::openZoomWindow(*pc);
  const std::shared_ptr<sorvanta::ZoomView> second = zoomView();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->pc, pc.get());
  EXPECT_TRUE(second->timer);
  ASSERT_NE(sorvanta::detail::zoomWindow(), nullptr);
  EXPECT_TRUE(sorvanta::detail::zoomWindow()->isVisible());
}

}  // namespace
