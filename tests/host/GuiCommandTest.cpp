// sorvanta gui on an X server (Xvfb; skipped without a display or xdotool): the panel comes up in a window
// titled SORVANTA at the asked backing scale with the palette on its LCD, a real click on an LED button
// flips its parameter through the host calls (heard as a gesture with --verbose), and closing the window
// or SIGTERM ends the program cleanly with status 0.
#include "ProgramChild.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using host_test::ProgramChild;
using host_test::Result;
namespace fs = std::filesystem;

constexpr double kWait = 20;  // seconds; the sanitizer build starts slowly

bool waitUntil(const std::function<bool()>& done, double seconds = kWait) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class GuiCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under tests/appkit/with-xvfb)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_FALSE(folder.path().empty());
  }
  void TearDown() override {
    gui.reset();
    if (display) XCloseDisplay(display);
  }

  // Starts the program and waits for its mapped window.
  void start(const std::vector<std::string>& args) {
    gui = std::make_unique<ProgramChild>(folder.path(), args);
    ASSERT_TRUE(waitUntil([&] { return (window = findWindow()) != 0 || !gui->running(); })) << gui->err();
    ASSERT_NE(window, 0u) << "the program ended: " << gui->err();
  }

  // The mapped top-level window named SORVANTA (there is no window manager: top-level windows are the
  // root's children).
  ::Window findWindow() const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes{};
      char* name = nullptr;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
          XFetchName(display, children[i], &name) && name != nullptr && std::string(name) == "SORVANTA") {
        found = children[i];
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }

  std::pair<int, int> windowSize() const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
  }

  // The pixel at (x, y) of the window, in window pixels, as 0xRRGGBB.
  std::uint32_t pixel(int x, int y) const {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
  }

  // What a window manager sends when the user clicks the close box.
  void closeWindow() const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  // The program's end: status 0 and nothing from the sanitizers.
  void expectCleanEnd() {
    const std::optional<Result> end = gui->wait(kWait);
    ASSERT_TRUE(end) << "still running: " << gui->err();
    EXPECT_EQ(end->status, 0) << end->err;
    EXPECT_EQ(end->err.find("ERROR"), std::string::npos) << end->err;
    EXPECT_EQ(end->err.find("runtime error"), std::string::npos) << end->err;
  }

  const oru::test::TempFolder folder{"sorvanta-panel"};
  Display* display = nullptr;
  std::unique_ptr<ProgramChild> gui;
  ::Window window = 0;
};

// The LCD glass near its top (panel point (170, 100)): the ICE palette's top colour 0xc4e6f4.
bool iceGlass(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
  return std::abs(r - 0xc4) <= 12 && std::abs(g - 0xe6) <= 12 && std::abs(b - 0xf4) <= 12;
}

TEST_F(GuiCommandTest, ShowsThePanelAndAClickOnAnLedButtonFlipsItsParameter) {
  start({"gui", ORU_ASSETS_DIR "/audio/drums_groove.wav", "--verbose"});
  EXPECT_EQ(windowSize(), (std::pair{960, 330}));
  EXPECT_TRUE(waitUntil([&] { return iceGlass(pixel(170, 100)); })) << std::hex << pixel(170, 100);

  // AUTO GAIN, the first LED button: off by default.
  ASSERT_TRUE(std::system(("timeout 10 xdotool mousemove --window " + std::to_string(window) +
                           " 496 100 click 1 >/dev/null 2>&1")
                              .c_str()) == 0);
  const std::string flipped = "begin AUTO GAIN\nchange AUTO GAIN = On\nend AUTO GAIN\n";
  EXPECT_TRUE(waitUntil([&] { return gui->out().find(flipped) != std::string::npos; })) << gui->out();

  closeWindow();
  expectCleanEnd();
}

TEST_F(GuiCommandTest, ScaleTwoDoublesTheWindowsPixelsAndSigtermEndsIt) {
  start({"gui", "--scale", "2"});
  EXPECT_EQ(windowSize(), (std::pair{1920, 660}));
  EXPECT_TRUE(waitUntil([&] { return iceGlass(pixel(340, 200)); })) << std::hex << pixel(340, 200);
  gui->signal(SIGTERM);
  expectCleanEnd();
}

}  // namespace
