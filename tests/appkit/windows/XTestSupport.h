// Helpers of the window tests: a connection of the test's own to the X server (to read back what the
// window layer set), xdotool to send real input, and a view that records what it receives.
#pragma once

#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/RunLoop.h>
#include <AppKit/View.h>
#include <AppKit/Window.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace appkit::test {

// Skips the test when there is no X display or no xdotool; otherwise holds an inspection connection.
class XTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under tests/appkit/with-xvfb)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  // Runs xdotool with args (time-limited); true when it succeeded.
  static bool xdotool(const std::string& args) {
    return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  static std::string id(const Window& window) { return std::to_string(window.nativeHandle()); }

  // Runs the main loop until done() or a generous limit; the result says which.
  static bool waitFor(const std::function<bool()>& done, double seconds = 5) {
    return RunLoop::main().runUntil(done, seconds);
  }

  // The pixel at (x, y) of window (window pixels) as 0xRRGGBB, read on the test's connection.
  std::uint32_t pixel(const Window& window, int x, int y) const {
    XImage* image = XGetImage(display, static_cast<::Window>(window.nativeHandle()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
  }

  // The window's size in pixels as the server has it.
  std::pair<int, int> serverSize(const Window& window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, static_cast<::Window>(window.nativeHandle()), &attributes);
    return {attributes.width, attributes.height};
  }

  // Shows window and runs the loop until its view has drawn (so it is mapped and on screen).
  template <class V>
  static bool showAndWait(Window& window, const V& view) {
    const int before = view.draws;
    window.show();
    return waitFor([&] { return view.draws > before; });
  }

  Display* display = nullptr;
};

// Records every event and paints its left half kLeft and its right half kRight.
class RecordingView : public View {
 public:
  static constexpr std::uint32_t kLeft = 0xC02040, kRight = 0x2050D0;

  struct Event {
    enum Kind { down, dragged, up, scroll } kind;
    Point location;
    int clickCount = 0;
    bool shift = false;
    double deltaY = 0;
    bool precise = false;
  };

  using View::View;

  bool isOpaque() const override { return true; }
  void drawRect(const Rect&) override {
    ++draws;
    const Rect b = bounds();
    Color::rgb(kLeft).setFill();
    fillRect(makeRect(0, 0, b.size.width / 2, b.size.height));
    Color::rgb(kRight).setFill();
    fillRect(makeRect(b.size.width / 2, 0, b.size.width / 2, b.size.height));
  }
  void mouseDown(const MouseEvent& e) override { events.push_back({Event::down, e.location, e.clickCount, e.shift}); }
  void mouseDragged(const MouseEvent& e) override {
    events.push_back({Event::dragged, e.location, e.clickCount, e.shift});
  }
  void mouseUp(const MouseEvent& e) override { events.push_back({Event::up, e.location, e.clickCount, e.shift}); }
  void scrollWheel(const ScrollEvent& e) override {
    events.push_back({Event::scroll, e.location, 0, e.shift, e.deltaY, e.precise});
  }
  void viewDidMoveToWindow() override { windowsSeen.push_back(window()); }
  void viewDidChangeBackingProperties() override { ++backingChanges; }
  void frameSizeDidChange(Size oldSize) override { oldSizes.push_back(oldSize); }

  int count(Event::Kind kind) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  const Event* last(Event::Kind kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }

  int draws = 0;
  int backingChanges = 0;
  std::vector<Event> events;
  std::vector<Window*> windowsSeen;
  std::vector<Size> oldSizes;
};

}  // namespace appkit::test
