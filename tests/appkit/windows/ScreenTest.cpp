// The main screen's visible frame: the root window less the window manager's published work area, in
// points.
#include "XTestSupport.h"

#include <AppKit/Screen.h>

#include <X11/Xatom.h>

namespace appkit::test {
namespace {

class ScreenTest : public XTest {
 protected:
  void TearDown() override {
    Window::setDefaultBackingScale(1);
    if (display) {
      XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False));
      XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CURRENT_DESKTOP", False));
      XSync(display, False);
    }
    XTest::TearDown();
  }

  // What a window manager publishes: one work area (x, y, width, height) per desktop.
  void publish(std::vector<long> areas, long currentDesktop) {
    const ::Window root = DefaultRootWindow(display);
    XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(areas.data()), static_cast<int>(areas.size()));
    XChangeProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&currentDesktop), 1);
    XSync(display, False);
  }
};

TEST_F(ScreenTest, WithoutAWindowManagerTheWholeScreenIsVisible) {
  const std::optional<Screen> screen = mainScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->frame, makeRect(0, 0, 1920, 1080));
  EXPECT_EQ(screen->visibleFrame, makeRect(0, 0, 1920, 1080));
  EXPECT_EQ(mainScreenVisibleFrame(), makeRect(0, 0, 1920, 1080));
}

TEST_F(ScreenTest, WorkAreaOfTheCurrentDesktopIsTakenOff) {
  publish({0, 0, 1920, 1080, 64, 28, 1856, 1052}, 1);
  EXPECT_EQ(mainScreenVisibleFrame(), makeRect(64, 28, 1856, 1052));
  publish({0, 32, 1920, 1048}, 3);  // a current desktop without an entry: the first one
  EXPECT_EQ(mainScreenVisibleFrame(), makeRect(0, 32, 1920, 1048));
  publish({100, 100, 5000, 5000}, 0);  // reaching off the screen: cut to it
  EXPECT_EQ(mainScreenVisibleFrame(), makeRect(100, 100, 1820, 980));
}

TEST_F(ScreenTest, PointsFollowTheDefaultBackingScale) {
  publish({0, 40, 1920, 1040}, 0);
  Window::setDefaultBackingScale(2);
  const std::optional<Screen> screen = mainScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->frame, makeRect(0, 0, 960, 540));
  EXPECT_EQ(screen->visibleFrame, makeRect(0, 20, 960, 520));
}

}  // namespace
}  // namespace appkit::test
