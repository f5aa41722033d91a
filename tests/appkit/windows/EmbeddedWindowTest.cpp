// Windows embedded in another client's window (a host's editor), with the parent made on the test's own
// connection: the window is a mapped child of the parent at its pixel size, carries only the size hints
// embedding toolkits read, draws and receives events like any window, follows size changes from either
// side, and closes for good with its parent. A floating panel it owns floats above the host's top-level.
#include "XTestSupport.h"

#include <AppKit/Panel.h>

#include <X11/Xatom.h>

#include <memory>
#include <string>
#include <utility>

namespace appkit::test {
namespace {

using Event = RecordingView::Event;

class ClosingDelegate : public WindowDelegate {
 public:
  void windowWillClose(Window&) override { ++closes; }
  int closes = 0;
};

class EmbeddedWindowTest : public XTest {
 protected:
  void TearDown() override {
    embedded.reset();
    if (display) {
      for (auto it = made.rbegin(); it != made.rend(); ++it) XDestroyWindow(display, *it);
      XSync(display, False);
    }
    XTest::TearDown();
  }

  // A window of the test's connection, mapped: what a host's toolkit would embed into.
  ::Window makeParent(::Window under, int width = 800, int height = 600) {
    const ::Window w = XCreateSimpleWindow(display, under, 0, 0, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, 0, 0x202020);
    XMapWindow(display, w);
    XSync(display, False);
    made.push_back(w);
    return w;
  }
  ::Window root() const { return DefaultRootWindow(display); }

  // Embeds a recording view of size points at scale into parent and runs the loop until it has drawn.
  void embed(::Window parent, Size size, double scale) {
    view = std::make_shared<RecordingView>(Rect{{0, 0}, size});
    embedded = Window::makeEmbedded(parent, size, scale);
    ASSERT_TRUE(embedded);
    embedded->setContentView(view);
    ASSERT_TRUE(waitFor([&] { return view->draws > 0; }));
  }
  ::Window xid() const { return static_cast<::Window>(embedded->nativeHandle()); }

  ::Window parentOf(::Window w) const {
    ::Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &rootWindow, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
  }
  XWindowAttributes attributes(::Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(display, w, &a);
    return a;
  }
  XSizeHints hints(::Window w) const {
    XSizeHints h{};
    long supplied = 0;
    if (!XGetWMNormalHints(display, w, &h, &supplied)) h.flags = 0;
    return h;
  }
  bool hasProperty(::Window w, const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    const bool found = XGetWindowProperty(display, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                          &after, &data) == Success &&
                       type != None;
    if (data) XFree(data);
    return found;
  }
  bool sizeHintsAre(::Window w, int width, int height) const {
    const XSizeHints h = hints(w);
    return h.base_width == width && h.base_height == height;
  }
  // The hints hold the pixel size as base, minimum and maximum.
  void expectSizeHints(::Window w, int width, int height) const {
    const XSizeHints h = hints(w);
    ASSERT_EQ(h.flags & (PMinSize | PMaxSize | PBaseSize), PMinSize | PMaxSize | PBaseSize);
    EXPECT_EQ(std::pair(h.base_width, h.base_height), std::pair(width, height));
    EXPECT_EQ(std::pair(h.min_width, h.min_height), std::pair(width, height));
    EXPECT_EQ(std::pair(h.max_width, h.max_height), std::pair(width, height));
  }

  // A button press or release of the primary button at window pixels (x, y), as a host would forward one.
  void sendButton(int type, int x, int y, unsigned long time) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = xid();
    e.xbutton.root = root();
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    e.xbutton.time = time;
    XSendEvent(display, xid(), False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    XFlush(display);
  }

  std::vector<::Window> made;  // destroyed in reverse order
  std::shared_ptr<RecordingView> view;
  std::unique_ptr<Window> embedded;
};

class EmbeddedWindowAtScale : public EmbeddedWindowTest, public ::testing::WithParamInterface<double> {};

TEST_P(EmbeddedWindowAtScale, IsAMappedChildOfItsParentWithOnlySizeHints) {
  const double scale = GetParam();
  const ::Window parent = makeParent(root());
  embed(parent, {300, 200}, scale);

  EXPECT_TRUE(embedded->isEmbedded());
  EXPECT_TRUE(embedded->isVisible());
  EXPECT_EQ(parentOf(xid()), parent);
  const int width = static_cast<int>(300 * scale), height = static_cast<int>(200 * scale);
  const XWindowAttributes a = attributes(xid());
  EXPECT_EQ(std::pair(a.x, a.y), std::pair(0, 0));
  EXPECT_EQ(std::pair(a.width, a.height), std::pair(width, height));
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(embedded->pixelSize(), (Size{static_cast<double>(width), static_cast<double>(height)}));
  expectSizeHints(xid(), width, height);
  for (const char* property : {"WM_NAME", "_NET_WM_NAME", "WM_PROTOCOLS", "WM_CLASS", "_NET_WM_WINDOW_TYPE"}) {
    EXPECT_FALSE(hasProperty(xid(), property)) << property;
  }
  embedded->setTitle("kept, not shown");
  EXPECT_EQ(embedded->title(), "kept, not shown");
  EXPECT_FALSE(hasProperty(xid(), "WM_NAME"));
}

TEST_P(EmbeddedWindowAtScale, DrawsAndReceivesEventsInViewPoints) {
  const double scale = GetParam();
  embed(makeParent(root()), {300, 200}, scale);
  // The window's connection is not the test's: its copy to the screen may reach the server a moment later.
  const int right = static_cast<int>(295 * scale);
  EXPECT_TRUE(waitFor([&] { return pixel(*embedded, 5, 5) == RecordingView::kLeft; }, 2))
      << std::hex << pixel(*embedded, 5, 5);
  EXPECT_TRUE(waitFor([&] { return pixel(*embedded, right, 5) == RecordingView::kRight; }, 2))
      << std::hex << pixel(*embedded, right, 5);

  sendButton(ButtonPress, static_cast<int>(40 * scale), static_cast<int>(30 * scale), 1000);
  sendButton(ButtonRelease, static_cast<int>(60 * scale), static_cast<int>(50 * scale), 1010);
  ASSERT_TRUE(waitFor([&] { return view->count(Event::up) == 1; }));
  ASSERT_TRUE(view->last(Event::down));
  EXPECT_EQ(view->last(Event::down)->location, (Point{40, 30}));
  EXPECT_EQ(view->last(Event::up)->location, (Point{60, 50}));
}

INSTANTIATE_TEST_SUITE_P(Scales, EmbeddedWindowAtScale, ::testing::Values(1.0, 2.0));

TEST_F(EmbeddedWindowTest, SizeChangesFromEitherSideKeepTheHintsCurrent) {
  embed(makeParent(root()), {300, 200}, 2);

  // The view grows (a panel's grip): the window and its hints follow.
  view->setFrameSize({400, 250});
  // The server reads the requests of two clients in its own order: wait until it has ours.
  ASSERT_TRUE(waitFor([&] { return attributes(xid()).width == 800 && sizeHintsAre(xid(), 800, 500); }));
  EXPECT_EQ(attributes(xid()).height, 500);
  EXPECT_EQ(embedded->pixelSize(), (Size{800, 500}));
  expectSizeHints(xid(), 800, 500);

  // The embedding client sizes the window itself: the view follows in points, the hints in pixels.
  XResizeWindow(display, xid(), 500, 300);
  XSync(display, False);
  ASSERT_TRUE(waitFor([&] { return view->frame().size == Size{250, 150} && sizeHintsAre(xid(), 500, 300); }));
  EXPECT_EQ(embedded->pixelSize(), (Size{500, 300}));
  expectSizeHints(xid(), 500, 300);
}

TEST_F(EmbeddedWindowTest, CloseUnmapsAndShowMapsAgain) {
  embed(makeParent(root()), {300, 200}, 1);
  const auto delegate = std::make_shared<ClosingDelegate>();
  embedded->setDelegate(delegate);

  embedded->close();
  EXPECT_FALSE(embedded->isVisible());
  EXPECT_EQ(delegate->closes, 1);
  EXPECT_TRUE(waitFor([&] { return attributes(xid()).map_state == IsUnmapped; }));
  EXPECT_EQ(parentOf(xid()), made.back()) << "unmapped, not withdrawn to the root";

  embedded->show();
  EXPECT_TRUE(embedded->isVisible());
  EXPECT_TRUE(waitFor([&] { return attributes(xid()).map_state == IsViewable; }));
}

TEST_F(EmbeddedWindowTest, DestroyedParentClosesTheWindowForGood) {
  const ::Window parent = makeParent(root());
  embed(parent, {300, 200}, 1);
  const auto delegate = std::make_shared<ClosingDelegate>();
  embedded->setDelegate(delegate);

  XDestroyWindow(display, parent);
  made.clear();
  XSync(display, False);
  ASSERT_TRUE(waitFor([&] { return delegate->closes == 1; }));
  EXPECT_FALSE(embedded->isVisible());
  embedded->show();
  EXPECT_FALSE(embedded->isVisible()) << "the X window is gone";
  embedded.reset();  // destroys nothing twice
}

TEST_F(EmbeddedWindowTest, ParentThatDoesNotExistGivesNoWindow) {
  EXPECT_FALSE(Window::makeEmbedded(0, {100, 100}));
  const ::Window parent = makeParent(root());
  XDestroyWindow(display, parent);
  made.clear();
  XSync(display, False);
  EXPECT_FALSE(Window::makeEmbedded(parent, {100, 100}));
}

// The floating panel of an embedded window floats above the host's top-level window, found as the
// managed ancestor (WM_STATE) or, without a window manager, the ancestor below the root.
TEST_F(EmbeddedWindowTest, OwnedPanelIsTransientForTheHostsTopLevel) {
  struct Case {
    const char* name;
    bool managedClient;  // a window manager's frame holds the host's window, which carries WM_STATE
  };
  for (const Case& c : {Case{"no window manager", false}, Case{"reparenting window manager", true}}) {
    SCOPED_TRACE(c.name);
    const ::Window top = makeParent(root());
    ::Window expected = top;
    ::Window socket = top;
    if (c.managedClient) {
      const ::Window client = makeParent(top);
      long state[2] = {NormalState, 0};
      const Atom wmState = XInternAtom(display, "WM_STATE", False);
      XChangeProperty(display, client, wmState, wmState, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state), 2);
      expected = client;
      socket = client;
    }
    socket = makeParent(socket, 400, 300);
    embed(socket, {300, 200}, 1);

    const std::unique_ptr<Panel> panel = Panel::make({200, 100}, "zoom", embedded.get());
    ASSERT_TRUE(panel);
    ::Window transientFor = 0;
    ASSERT_TRUE(waitFor([&] {
      return XGetTransientForHint(display, static_cast<::Window>(panel->nativeHandle()), &transientFor) != 0;
    }));
    EXPECT_EQ(transientFor, expected);
    embedded.reset();
  }
}

}  // namespace
}  // namespace appkit::test
