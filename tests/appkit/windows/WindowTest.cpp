// Windows on a real X server (Xvfb): input sent with xdotool reaches the view in view coordinates, the
// pixels show what the view drew, sizes follow each other, and closing tells the delegate.
#include "XTestSupport.h"

#include <AppKit/Panel.h>

#include <X11/Xatom.h>

#include <memory>

namespace appkit::test {
namespace {

using Event = RecordingView::Event;

// Runs each test once per backing scale. Sizes and positions are given in points, so the same
// expected numbers hold at both scales; only what xdotool and the server see is multiplied.
class WindowAtScale : public XTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the fixture
    // would go on to make a window.
    if (IsSkipped()) return;
    scale = GetParam();
    view = std::make_shared<RecordingView>(makeRect(0, 0, 300, 200));
    window = Window::make({300, 200}, "events", scale);
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use window
    // and view unchecked.
    ASSERT_TRUE(window);
    window->setContentView(view);
    ASSERT_TRUE(showAndWait(*window, *view));
  }

  // xdotool takes window pixels.
  std::string at(double xPoints, double yPoints) const {
    // The cast truncates, so callers pass whole points to get exact pixels: at(40, 30) asks for 80
    // 60 at scale 2. The fragment has no trailing space; callers add one before the next command.
    return "mousemove --sync --window " + id(*window) + " " + std::to_string(static_cast<int>(xPoints * scale)) +
           " " + std::to_string(static_cast<int>(yPoints * scale));
  }

  double scale = 1;
  std::shared_ptr<RecordingView> view;
  // Declared last and so destroyed first, while the fixture still holds its reference to the view.
  std::unique_ptr<Window> window;
};

TEST_P(WindowAtScale, PressDragReleaseArriveInViewPoints) {
  ASSERT_TRUE(xdotool(at(40, 30) + " mousedown 1 " + at(90, 70) + " " + at(120, 80) + " mouseup 1"));
  // The release is the last input of the chain, so once it has arrived the press and the drags are
  // in the record too.
  ASSERT_TRUE(waitFor([&] { return view->count(Event::up) == 1; }));

  const Event* down = view->last(Event::down);
  const Event* drag = view->last(Event::dragged);
  const Event* up = view->last(Event::up);
  // Each lookup is checked before it is dereferenced below, since a kind that was not recorded has
  // no event to point to.
  ASSERT_TRUE(down && drag && up);
  // The press being first also shows that moving the pointer to (40, 30) with no button held left
  // nothing in the record.
  EXPECT_EQ(view->events.front().kind, Event::down);
  EXPECT_EQ(view->events.back().kind, Event::up);
  EXPECT_EQ(down->location, (Point{40, 30}));
  EXPECT_EQ(down->clickCount, 1);
  EXPECT_FALSE(down->shift);
  EXPECT_EQ(drag->location, (Point{120, 80}));
  EXPECT_EQ(up->location, (Point{120, 80}));
  EXPECT_EQ(up->clickCount, 1);
}

TEST_P(WindowAtScale, RepeatedClicksCountUpAndShiftIsReported) {
  ASSERT_TRUE(xdotool(at(150, 100) + " click --repeat 3 --delay 60 1"));
  // Waits for the third release rather than the third press: a late release would otherwise land
  // after the clear below and be taken for that of the shift click.
  ASSERT_TRUE(waitFor([&] { return view->count(Event::up) == 3; }));
  std::vector<int> counts;
  for (const Event& e : view->events) {
    if (e.kind == Event::down) counts.push_back(e.clickCount);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));

  // Without this the count of releases would already be 3 and the next wait for exactly 1 could
  // not succeed.
  view->events.clear();
  // Shift is released in the same chain, so the key does not stay down on the server after the
  // click.
  ASSERT_TRUE(xdotool(at(20, 20) + " keydown shift click 1 keyup shift"));
  ASSERT_TRUE(waitFor([&] { return view->count(Event::up) == 1; }));
  ASSERT_TRUE(view->last(Event::down));
  EXPECT_TRUE(view->last(Event::down)->shift);
  EXPECT_EQ(view->last(Event::down)->clickCount, 1) << "a click elsewhere starts a new series";
}

TEST_P(WindowAtScale, WheelClicksAreOneLineEach) {
  // X reports wheel steps as clicks of button 4 (up) and button 5 (down), so 4, 4, 5 must become
  // 1, 1, -1. The deltas are in lines and stay the same at both scales, while the location is in
  // points.
  ASSERT_TRUE(xdotool(at(200, 50) + " click 4 click 4 click 5"));
  ASSERT_TRUE(waitFor([&] { return view->count(Event::scroll) == 3; }));
  std::vector<double> deltas;
  for (const Event& e : view->events) {
    if (e.kind != Event::scroll) continue;
    deltas.push_back(e.deltaY);
    EXPECT_FALSE(e.precise);
    EXPECT_EQ(e.location, (Point{200, 50}));
  }
  EXPECT_EQ(deltas, (std::vector<double>{1, 1, -1}));
  EXPECT_EQ(view->count(Event::down), 0) << "the wheel is not a press";
}

TEST_P(WindowAtScale, PixelsShowWhatTheViewDrew) {
  // Takes points and truncates to a pixel. The pixel is read again on each try, so a copy still
  // under way delays the check instead of failing it.
  const auto expectPixel = [&](double x, double y, std::uint32_t colour) {
    const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
    // The window's own connection has flushed; the server may still be copying.
    EXPECT_TRUE(waitFor([&] { return pixel(*window, px, py) == colour; }, 2))
        << std::hex << "at " << px << "," << py << ": " << pixel(*window, px, py) << " instead of " << colour;
  };
  EXPECT_EQ(serverSize(*window), std::make_pair(static_cast<int>(300 * scale), static_cast<int>(200 * scale)));
  expectPixel(2, 2, RecordingView::kLeft);
  // The colours meet at x = 150. Points 149 and 151 lie on either side: pixels 149 and 151 at
  // scale 1, 298 and 302 at scale 2.
  expectPixel(149, 199, RecordingView::kLeft);
  expectPixel(151, 0, RecordingView::kRight);
  // Lands on the last pixel at both scales: (299, 199) after truncation at scale 1, (599, 399) at
  // scale 2.
  expectPixel(299.5, 199.5, RecordingView::kRight);
}

// The lambda supplies the suffix of each test name, as in PixelsShowWhatTheViewDrew/Scale2. Names
// must be unique within the suite, so a further scale needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(BackingScales, WindowAtScale, ::testing::Values(1.0, 2.0),
                         [](const auto& test) { return test.param == 1.0 ? "Scale1" : "Scale2"; });

class WindowTest : public XTest {};

TEST_F(WindowTest, DrawsAreCoalescedUntilTheLoopTurns) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 120, 80));
  auto window = Window::make({120, 80}, "coalesce");
  ASSERT_TRUE(window);
  window->setContentView(view);
  ASSERT_TRUE(showAndWait(*window, *view));
  // Taken once the window is up, so the draws made while showing it do not count. The five
  // requests below must add exactly one.
  const int before = view->draws;
  for (int i = 0; i < 5; ++i) view->setNeedsDisplay();
  EXPECT_EQ(view->draws, before) << "nothing draws outside the loop";
  RunLoop::main().runOnce(0);
  EXPECT_EQ(view->draws, before + 1);
  RunLoop::main().runOnce(0.05);
  EXPECT_EQ(view->draws, before + 1) << "a view that needs nothing is not drawn again";
}

TEST_F(WindowTest, WindowAndViewSizesFollowEachOther) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 200, 100));
  // Made at 50 x 50 on purpose: differing from the view's 200 x 100, it shows which side wins when
  // the view is set.
  auto window = Window::make({50, 50}, "sizes", 2);
  ASSERT_TRUE(window);
  window->setContentView(view);
  EXPECT_EQ(window->contentSize(), (Size{200, 100})) << "the window takes the view's size";
  ASSERT_TRUE(showAndWait(*window, *view));
  EXPECT_EQ(serverSize(*window), std::make_pair(400, 200));

  // The program resizes the view (the panel's grip): the window follows, in pixels.
  view->setFrameSize({250.5, 120});
  // 250.5 points at scale 2 are 501 pixels, so the half point survives the trip to the server
  // without rounding.
  EXPECT_TRUE(waitFor([&] { return serverSize(*window) == std::make_pair(501, 240); }));
  EXPECT_EQ(window->contentSize(), (Size{250.5, 120}));

  // The user (here xdotool, as a window manager would) resizes the window: the view follows, in points.
  ASSERT_TRUE(xdotool("windowsize --sync " + id(*window) + " 600 330"));
  // The way back divides by the scale: 600 x 330 pixels become 300 x 165 points.
  EXPECT_TRUE(waitFor([&] { return view->frame().size == Size{300, 165}; }));
  EXPECT_EQ(window->contentSize(), (Size{300, 165}));
  // back() on an empty vector is undefined, so an empty record has to end the test here.
  ASSERT_FALSE(view->oldSizes.empty());
  EXPECT_EQ(view->oldSizes.back(), (Size{250.5, 120}));
  // Pixel (599, 329) is the last of the new size and lies outside the former 501 x 240, so it has
  // the right colour only if the added area was drawn.
  EXPECT_TRUE(waitFor([&] { return pixel(*window, 599, 329) == RecordingView::kRight; }, 2))
      << "the enlarged window is drawn whole";
}

TEST_F(WindowTest, BackingScaleChangeKeepsPointsAndTellsTheView) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 100, 60));
  auto window = Window::make({100, 60}, "scale");
  ASSERT_TRUE(window);
  window->setContentView(view);
  ASSERT_TRUE(showAndWait(*window, *view));
  EXPECT_EQ(view->backingScale(), 1.0);

  window->setBackingScale(2);
  // Checked without turning the loop: the view must be told before setBackingScale returns. Only
  // the server's size, 100 x 60 points becoming 200 x 120 pixels, is waited for.
  EXPECT_EQ(view->backingChanges, 1);
  EXPECT_EQ(view->backingScale(), 2.0);
  EXPECT_EQ(view->frame().size, (Size{100, 60}));
  EXPECT_TRUE(waitFor([&] { return serverSize(*window) == std::make_pair(200, 120); }));
  window->setBackingScale(2);
  EXPECT_EQ(view->backingChanges, 1) << "the same scale is no change";
}

TEST_F(WindowTest, ViewHearsWhenItEntersAndLeavesAWindow) {
  auto first = std::make_shared<RecordingView>(makeRect(0, 0, 80, 80));
  auto second = std::make_shared<RecordingView>(makeRect(0, 0, 90, 70));
  auto window = Window::make({80, 80}, "content");
  ASSERT_TRUE(window);
  window->setContentView(first);
  ASSERT_EQ(first->windowsSeen, (std::vector<Window*>{window.get()}));
  window->setContentView(second);
  // The whole history is compared, so a repeated or missing notification fails as well as a wrong
  // one.
  EXPECT_EQ(first->windowsSeen, (std::vector<Window*>{window.get(), nullptr}));
  EXPECT_EQ(first->window(), nullptr);
  EXPECT_EQ(window->contentSize(), (Size{90, 70}));
  // The test's own reference keeps the second view alive past the window, so its state can still
  // be read afterwards.
  window.reset();
  EXPECT_EQ(second->windowsSeen.back(), nullptr) << "destroying the window detaches its view";
  EXPECT_EQ(second->backingScale(), 1.0);
}

// Keeps one entry per call, so the tests can tell which window closed and that the delegate was
// told only once. The pointers are compared, not followed, and own nothing.
struct CloseRecorder : WindowDelegate {
  void windowWillClose(Window& window) override {
    closed.push_back(&window);
    visibleWhenTold = window.isVisible();
  }
  std::vector<Window*> closed;
  // Starts as true so that a false value proves the callback ran and found the window already
  // hidden.
  bool visibleWhenTold = true;
};

TEST_F(WindowTest, CloseBoxHidesTheWindowAndTellsTheDelegate) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 100, 100));
  auto window = Window::make({100, 100}, "close me");
  ASSERT_TRUE(window);
  auto delegate = std::make_shared<CloseRecorder>();
  window->setDelegate(delegate);
  window->setContentView(view);
  ASSERT_TRUE(showAndWait(*window, *view));

  // What a window manager sends when the user clicks the close box.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(window->nativeHandle());
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is how a close request reaches its owner.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);

  ASSERT_TRUE(waitFor([&] { return !delegate->closed.empty(); }));
  EXPECT_EQ(delegate->closed, (std::vector<Window*>{window.get()}));
  EXPECT_FALSE(delegate->visibleWhenTold);
  EXPECT_FALSE(window->isVisible());
  XWindowAttributes attributes{};
  // The unmap travels over the window's own connection, so the server may show it later than
  // isVisible() does; hence the polling.
  EXPECT_TRUE(waitFor([&] {
    XGetWindowAttributes(display, event.xclient.window, &attributes);
    return attributes.map_state == IsUnmapped;
  }));

  window->close();
  EXPECT_EQ(delegate->closed.size(), 1u) << "closing a hidden window tells nobody";
  // Closing only hid the window, so the same object can be shown again, unlike one whose X window
  // was destroyed.
  window->show();
  EXPECT_TRUE(window->isVisible());
}

// xdotool's windowclose, like a crashed window manager, destroys the X window outright.
TEST_F(WindowTest, WindowDestroyedByAnotherClientClosesAndStaysClosed) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 100, 100));
  auto window = Window::make({100, 100}, "destroy me");
  ASSERT_TRUE(window);
  auto delegate = std::make_shared<CloseRecorder>();
  window->setDelegate(delegate);
  window->setContentView(view);
  ASSERT_TRUE(showAndWait(*window, *view));

  // Sent over the test's connection, so the Window object learns of it only from the server.
  XDestroyWindow(display, static_cast<::Window>(window->nativeHandle()));
  XFlush(display);
  ASSERT_TRUE(waitFor([&] { return !delegate->closed.empty(); }));
  EXPECT_EQ(delegate->closed, (std::vector<Window*>{window.get()}));
  EXPECT_FALSE(window->isVisible());
  // The X window is gone for good, so show() must leave the object hidden.
  window->show();
  EXPECT_FALSE(window->isVisible());
}

// Owns the very window it is delegate of and deletes it inside the callback, while close() is
// still on the stack. After telling its delegate, close() must therefore not touch the window
// again.
struct DestroyOnClose : WindowDelegate {
  void windowWillClose(Window&) override { owned.reset(); }
  std::unique_ptr<Window> owned;
};

TEST_F(WindowTest, DelegateMayDestroyTheWindowWhileItCloses) {
  auto delegate = std::make_shared<DestroyOnClose>();
  delegate->owned = Window::make({60, 60}, "gone");
  ASSERT_TRUE(delegate->owned);
  delegate->owned->setDelegate(delegate);
  // Needed for the test to mean anything: closing a hidden window tells nobody, and the delegate
  // would not be called.
  delegate->owned->show();
  delegate->owned->close();
  EXPECT_FALSE(delegate->owned);
  RunLoop::main().runOnce(0.05);  // events for the destroyed window find no one
}

// The hints a window manager reads, read back as it would. The window's connection sends its requests
// when the loop turns; the reads wait until they show what is expected.
class WindowHintsTest : public XTest {
 protected:
  XSizeHints normalHints(const Window& window) const {
    XSizeHints hints{};
    long supplied = 0;
    // Clears the flags when there is no such property, so callers that test a bit first do not
    // take unset fields for hints.
    if (!XGetWMNormalHints(display, static_cast<::Window>(window.nativeHandle()), &hints, &supplied)) hints.flags = 0;
    return hints;
  }
  // The normal hints once match() accepts them (or after a limit).
  XSizeHints normalHintsWhen(const Window& window, const std::function<bool(const XSizeHints&)>& match) const {
    XSizeHints hints{};
    // The lambda stores each read before judging it, so the last one is returned even when time
    // runs out. The wait's result is dropped: callers must check the flags themselves.
    waitFor([&] { return match(hints = normalHints(window)); }, 2);
    return hints;
  }
  // Gives an empty vector when the property is missing, has another type or is not in 32-bit
  // format. At most 64 values are read.
  std::vector<long> property(const Window& window, const char* name, Atom type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    XGetWindowProperty(display, static_cast<::Window>(window.nativeHandle()), XInternAtom(display, name, False), 0,
                       64, False, type, &actual, &format, &count, &after, &data);
    // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, so the data is
    // read as long and not as a 32-bit type.
    if (data && format == 32) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
  }
  // Accepts any property type, so a UTF-8 string reads as well as a plain one. The length limit
  // counts four-byte units: 1024 of them are 4096 bytes.
  std::string text(const Window& window, const char* name) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, static_cast<::Window>(window.nativeHandle()), XInternAtom(display, name, False), 0,
                       1024, False, AnyPropertyType, &actual, &format, &count, &after, &data);
    std::string value = data ? std::string(reinterpret_cast<char*>(data), count) : std::string();
    if (data) XFree(data);
    return value;
  }
};

TEST_F(WindowHintsTest, FloatingPanelHintsReadBackAsSet) {
  auto owner = Window::make({400, 300}, "owner");
  ASSERT_TRUE(owner);
  auto panel = Panel::make({812.5, 324}, "SORVANTA  LEARN", owner.get(), 2);
  ASSERT_TRUE(panel);
  panel->setContentMinSize({500, 300});
  panel->setContentAspectRatio({812.5 + 24, 300 + 24});

  // Waits for both flags, since the two constraints are set one after the other and a read in
  // between could show just the first.
  const XSizeHints hints =
      normalHintsWhen(*panel, [](const XSizeHints& h) { return (h.flags & PMinSize) && (h.flags & PAspect); });
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1000) << "minimum in pixels at backing scale 2";
  EXPECT_EQ(hints.min_height, 600);
  ASSERT_TRUE(hints.flags & PAspect);
  // Equal lower and upper bounds pin a single ratio. The hint holds integers, so the half point
  // needs scaling: 836.5 to 324 is the same ratio as 1673 to 648.
  EXPECT_EQ(hints.min_aspect.x, hints.max_aspect.x);
  EXPECT_EQ(hints.min_aspect.y, hints.max_aspect.y);
  EXPECT_DOUBLE_EQ(static_cast<double>(hints.min_aspect.x) / hints.min_aspect.y, 836.5 / 324);
  EXPECT_FALSE(hints.flags & PMaxSize) << "a panel stays resizable";

  ::Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(display, static_cast<::Window>(panel->nativeHandle()), &transientFor));
  EXPECT_EQ(transientFor, static_cast<::Window>(owner->nativeHandle()));
  EXPECT_EQ(property(*panel, "_NET_WM_WINDOW_TYPE", XA_ATOM),
            (std::vector<long>{static_cast<long>(XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False))}));
  EXPECT_EQ(text(*panel, "_NET_WM_NAME"), "SORVANTA  LEARN");
  EXPECT_EQ(panel->title(), "SORVANTA  LEARN");

  const std::vector<long> protocols = property(*panel, "WM_PROTOCOLS", XA_ATOM);
  EXPECT_EQ(protocols, (std::vector<long>{static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False))}));

  panel->setContentAspectRatio({0, 0});
  panel->setContentMinSize({0, 0});
  // Zero sizes must remove the flags themselves, not leave hints of zero behind.
  EXPECT_FALSE(normalHintsWhen(*panel, [](const XSizeHints& h) { return !(h.flags & (PAspect | PMinSize)); }).flags &
               (PAspect | PMinSize))
      << "constraints can be lifted";
}

TEST_F(WindowHintsTest, PanelWithoutOwnerStaysAboveEverything) {
  auto panel = Panel::make({200, 100}, "alone", nullptr);
  ASSERT_TRUE(panel);
  std::vector<long> state;
  waitFor([&] { return !(state = property(*panel, "_NET_WM_STATE", XA_ATOM)).empty(); }, 2);
  EXPECT_EQ(state, (std::vector<long>{static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False))}));
  ::Window transientFor = 0;
  // The call returns zero when the window has no such hint, as expected without an owner.
  EXPECT_FALSE(XGetTransientForHint(display, static_cast<::Window>(panel->nativeHandle()), &transientFor));
}

TEST_F(WindowHintsTest, FixedSizeWindowFollowsProgrammaticResizes) {
  auto view = std::make_shared<RecordingView>(makeRect(0, 0, 960, 330));
  auto window = Window::make({960, 330}, "fixed", 1);
  ASSERT_TRUE(window);
  window->setContentView(view);
  window->setResizable(false);
  XSizeHints hints = normalHintsWhen(*window, [](const XSizeHints& h) { return h.flags & PMaxSize; });
  // The wait looked only at the maximum, so the minimum is checked here. A fixed size is expressed
  // as both bounds being equal.
  ASSERT_TRUE((hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
  EXPECT_EQ(hints.min_width, 960);
  EXPECT_EQ(hints.max_width, 960);
  EXPECT_EQ(hints.max_height, 330);

  // Both bounds have to move with the view; left at 960 x 330 they would contradict the new size.
  view->setFrameSize({1200, 413});
  hints = normalHintsWhen(*window, [](const XSizeHints& h) { return h.max_width != 960; });
  EXPECT_EQ(hints.min_width, 1200);
  EXPECT_EQ(hints.max_width, 1200);
  EXPECT_EQ(hints.min_height, 413);
  EXPECT_EQ(hints.max_height, 413);
}

TEST_F(WindowHintsTest, CenterPlacesTheWindowInTheVisibleFrame) {
  auto window = Window::make({400, 200}, "centred", 2);
  ASSERT_TRUE(window);
  // The window is never shown here, so the position has to be published by center() alone.
  window->center();
  const XSizeHints hints = normalHintsWhen(*window, [](const XSizeHints& h) { return h.flags & USPosition; });
  ASSERT_TRUE(hints.flags & USPosition);
  // Bare Xvfb: the whole 1920 x 1080 screen is visible; the window is 800 x 400 pixels.
  EXPECT_EQ(hints.x, (1920 - 800) / 2);
  // With x = 560 this gives y = 340, both in pixels and not in points.
  EXPECT_EQ(hints.y, (1080 - 400) / 2);
}

}  // namespace
}  // namespace appkit::test
