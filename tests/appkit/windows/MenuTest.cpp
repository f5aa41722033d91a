// The pop-up menu on a real X server: it opens over its anchor with the current item marked, a click on an
// item chooses it, Escape and a click outside cancel it. The input is sent with xdotool from a timer,
// which keeps running in the menu's own loop.
#include "XTestSupport.h"

#include <AppKit/Menu.h>
#include <AppKit/Timer.h>

#include <X11/Xatom.h>

#include <memory>
#include <optional>

namespace appkit::test {
namespace {

const std::vector<std::string> kItems = {"Default", "Gentle Bus", "Punchy Drums", "Vocal Leveler", "Brickwall"};

class MenuTest : public XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    view = std::make_shared<RecordingView>(makeRect(0, 0, 400, 300));
    window = Window::make({400, 300}, "menu owner", scale);
    ASSERT_TRUE(window);
    window->setContentView(view);
    ASSERT_TRUE(showAndWait(*window, *view));
  }

  // The open menu's frame in root pixels: a mapped override-redirect pop-up-menu window.
  std::optional<XRectangle> menuFrame() const {
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom popupAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<XRectangle> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display, children[i], &a) || !a.override_redirect || a.map_state != IsViewable) {
        continue;
      }
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, children[i], typeAtom, 0, 1, False, XA_ATOM, &type, &format, &n, &after, &data);
      if (data && n == 1 && *reinterpret_cast<Atom*>(data) == popupAtom) {
        found = XRectangle{static_cast<short>(a.x), static_cast<short>(a.y), static_cast<unsigned short>(a.width),
                           static_cast<unsigned short>(a.height)};
        menuWindow = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  // Whether another client (the menu) holds the pointer and the keyboard.
  bool inputGrabbed() const {
    const ::Window root = DefaultRootWindow(display);
    const int pointer = XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(display, CurrentTime);
    const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed;
  }

  // xdotool commands that move to the middle of row i of the menu at frame.
  static std::string row(const XRectangle& frame, int i) {
    const int rowHeight = frame.height / static_cast<int>(kItems.size());
    return "mousemove --sync " + std::to_string(frame.x + frame.width / 2) + " " +
           std::to_string(frame.y + rowHeight * i + rowHeight / 2);
  }

  // Opens the menu and, from inside its loop, runs each step once the menu is open and holds the input;
  // a step gets the menu's frame and returns xdotool arguments.
  using Step = std::function<std::string(const XRectangle&)>;
  int openAndRun(int selected, const Rect& anchor, std::vector<Step> steps) {
    std::size_t next = 0;
    int ticks = 0;
    auto timer = Timer::repeating(0.05, [&] {
      // A menu left open by a broken step would hang the test: cancel it after a while.
      if (++ticks == 200) xdotool("key Escape");
      if (next >= steps.size()) return;
      const std::optional<XRectangle> frame = menuFrame();
      if (!frame || !inputGrabbed()) return;
      stepsRunWhileOpen = ++next;
      seenFrame = *frame;
      xdotool(steps[next - 1](*frame));
    });
    return popUpMenu(kItems, selected, *view, anchor);
  }

  double scale = 1;
  std::shared_ptr<RecordingView> view;
  std::unique_ptr<Window> window;
  mutable ::Window menuWindow = 0;
  std::size_t stepsRunWhileOpen = 0;
  XRectangle seenFrame{};
};

TEST_F(MenuTest, ClickOnItemChoosesItAndTheSelectedRowLiesOverTheAnchor) {
  const Rect anchor = makeRect(50, 40, 160, 24);
  const int chosen = openAndRun(1, anchor, {[](const XRectangle& f) { return row(f, 3) + " click 1"; }});
  EXPECT_EQ(chosen, 3);

  int windowX = 0, windowY = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, static_cast<::Window>(window->nativeHandle()), DefaultRootWindow(display), 0, 0,
                        &windowX, &windowY, &child);
  const double rowHeight = static_cast<double>(seenFrame.height) / kItems.size();
  EXPECT_EQ(seenFrame.x, windowX + 50);
  EXPECT_NEAR(seenFrame.y + 1.5 * rowHeight, windowY + 52, 1) << "row 1's middle on the anchor's middle";
  EXPECT_GE(seenFrame.width, 160) << "at least as wide as the anchor";
  EXPECT_EQ(view->count(RecordingView::Event::down), 0) << "the menu's click does not reach the view";
  EXPECT_FALSE(menuFrame()) << "the menu is gone";
}

TEST_F(MenuTest, CurrentItemIsMarkedInTheCheckColumn) {
  int inkRows = 0, inkInSelected = 0;
  const int chosen = openAndRun(2, makeRect(30, 30, 100, 20), {[&](const XRectangle& f) {
    // Count rows whose left edge (the check column) holds anything but one flat colour.
    const int rowHeight = f.height / static_cast<int>(kItems.size());
    for (int i = 0; i < static_cast<int>(kItems.size()); ++i) {
      XImage* image = XGetImage(display, menuWindow, 2, i * rowHeight + 2, 16, rowHeight - 4, AllPlanes, ZPixmap);
      if (!image) continue;
      const unsigned long first = XGetPixel(image, 0, 0);
      bool mixed = false;
      for (int y = 0; y < image->height && !mixed; ++y) {
        for (int x = 0; x < image->width && !mixed; ++x) mixed = XGetPixel(image, x, y) != first;
      }
      XDestroyImage(image);
      inkRows += mixed;
      if (mixed && i == 2) inkInSelected = 1;
    }
    return std::string("key Escape");
  }});
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(inkRows, 1);
  EXPECT_EQ(inkInSelected, 1);
}

TEST_F(MenuTest, EscapeCancels) {
  const int chosen = openAndRun(0, makeRect(100, 100, 80, 20), {[](const XRectangle& f) {
    return row(f, 2) + " key Escape";
  }});
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(stepsRunWhileOpen, 1u);
}

TEST_F(MenuTest, ClickOutsideCancelsAndDoesNotReachTheView) {
  const int chosen = openAndRun(0, makeRect(20, 20, 80, 20), {[](const XRectangle& f) {
    return "mousemove --sync " + std::to_string(f.x + f.width + 40) + " " + std::to_string(f.y + 5) + " click 1";
  }});
  EXPECT_EQ(chosen, -1);
  RunLoop::main().runFor(0.1);
  EXPECT_EQ(view->count(RecordingView::Event::down), 0);
}

TEST_F(MenuTest, NothingToShowReturnsAtOnce) {
  EXPECT_EQ(popUpMenu({}, 0, *view, Point{10, 10}), -1);
  RecordingView loose(makeRect(0, 0, 50, 50));
  EXPECT_EQ(popUpMenu(kItems, 0, loose, Point{10, 10}), -1) << "a view in no window";
}

// A view that opens the menu from its mouseDown, as a pop-up button does.
class MenuButtonView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  void mouseDown(const MouseEvent& e) override {
    RecordingView::mouseDown(e);
    if (openMenu) result = openMenu(e.location);
  }
  std::function<int(Point)> openMenu;
  int result = -2;
};

class MenuFromPressTest : public MenuTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    button = std::make_shared<MenuButtonView>(makeRect(0, 0, 400, 300));
    view = button;
    window = Window::make({400, 300}, "menu button", 2);
    ASSERT_TRUE(window);
    window->setContentView(button);
    ASSERT_TRUE(showAndWait(*window, *button));
  }

  // Presses at (60, 60) points (120, 120 pixels at scale 2); the menu opens there with item 3 over the
  // press, and runs steps.
  int pressAndRun(std::vector<Step> steps) {
    button->openMenu = [this, steps](Point at) { return openAndRun(3, Rect{at, {120, 20}}, steps); };
    EXPECT_TRUE(xdotool("mousemove --sync --window " + id(*window) + " 120 120 mousedown 1"));
    EXPECT_TRUE(waitFor([&] { return button->result != -2; }, 20));
    return button->result;
  }

  std::shared_ptr<MenuButtonView> button;
};

TEST_F(MenuFromPressTest, ReleasingTheOpeningPressInPlaceKeepsTheMenuOpen) {
  const int chosen = pressAndRun({[](const XRectangle&) { return std::string("mouseup 1"); },
                                  [](const XRectangle& f) { return row(f, 0) + " click 1"; }});
  EXPECT_EQ(chosen, 0) << "the release over the current item did not choose it";
  EXPECT_EQ(stepsRunWhileOpen, 2u);
}

TEST_F(MenuFromPressTest, DraggingFromTheOpeningPressChoosesOnRelease) {
  const int chosen = pressAndRun({[](const XRectangle& f) { return row(f, 1) + " mouseup 1"; }});
  EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace appkit::test
