// sorvanta gui on an X server (Xvfb; skipped without a display or xdotool): the panel comes up in a window
// titled SORVANTA at the asked backing scale with the palette on its LCD, a real click on an LED button
// flips its parameter through the host calls (heard as a gesture with --verbose), --verbose tells values
// with their units and presets by name, the resize grip follows the pointer from the first drag on, a
// window that would not fit a small screen (a private Xvfb of that size) opens as large as fits while
// the remembered scale stays, --no-update-check and ORU_UPDATE_CHECK=0 leave a real HTTP server on
// 127.0.0.1 unasked, and closing the window or SIGTERM ends the program cleanly with status 0.
#include "ProgramChild.h"
#include "TempFolder.h"
#include "TestServer.h"
#include "TopLevelWindows.h"

#include <AppKit/UserDefaults.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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

  // Starts the program (its environment changed by overrides, as ProgramChild takes them) and waits for
  // its mapped window.
  void start(const std::vector<std::string>& args, const std::vector<std::string>& overrides = {}) {
    gui = std::make_unique<ProgramChild>(folder.path(), args, overrides);
    ASSERT_TRUE(waitUntil([&] { return (window = findWindow()) != 0 || !gui->running(); })) << gui->err();
    ASSERT_NE(window, 0u) << "the program ended: " << gui->err();
  }

  // The mapped top-level window named SORVANTA, or 0.
  ::Window findWindow() const { return oru::test::mappedTopLevelNamed(display, "SORVANTA"); }

  std::pair<int, int> windowSize() const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
  }

  // The window's top-left corner on the screen (there is no window manager to move it).
  std::pair<int, int> windowPlace() const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.x, attributes.y};
  }

  // A press of the primary button at (x, y) of the window, a move to (toX, toY) and the release, in window
  // pixels, as a user drags.
  bool drag(int x, int y, int toX, int toY) const {
    const std::string w = std::to_string(window);
    return std::system(("timeout 10 xdotool mousemove --window " + w + " " + std::to_string(x) + " " +
                        std::to_string(y) + " mousedown 1 sleep 0.2 mousemove --window " + w + " " +
                        std::to_string(toX) + " " + std::to_string(toY) + " sleep 0.2 mouseup 1 >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  bool click(int x, int y) const {
    return std::system(("timeout 10 xdotool mousemove --window " + std::to_string(window) + " " +
                        std::to_string(x) + " " + std::to_string(y) + " click 1 >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  // The program's user defaults (ProgramChild gives it XDG_CONFIG_HOME in the folder).
  fs::path defaultsFile() const { return folder.path() / "config" / "TORLAV" / "defaults.plist"; }

  // The pixel at (x, y) of the window, in window pixels, as 0xRRGGBB.
  std::uint32_t pixel(int x, int y) const {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
  }

  // What a window manager sends when the user clicks the close box.
  void closeWindow() const { oru::test::askToClose(display, window); }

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

TEST_F(GuiCommandTest, VerboseTellsValuesWithTheirUnitsAndPresetsByName) {
  start({"gui", "--verbose", "--preset", "Master Gentle"});
  EXPECT_TRUE(waitUntil([&] { return iceGlass(pixel(170, 100)); }));

  // THRESHOLD from -14 dB, 9 points up: 9 / 180 of its 48 dB more.
  ASSERT_TRUE(drag(610, 252, 610, 243));
  const std::string threshold = "begin THRESHOLD\nchange THRESHOLD = -11.6 dB\nend THRESHOLD\n";
  EXPECT_TRUE(waitUntil([&] { return gui->out().find(threshold) != std::string::npos; })) << gui->out();

  // The header's next-preset arrow: every value the preset moves, then its name.
  ASSERT_TRUE(click(630, 18));
  const std::string preset =
      "change THRESHOLD = -20 dB\nchange RATIO = 2:1\nchange ATTACK = 10 ms\nchange RELEASE = 150 ms\n"
      "change KNEE = 6 dB\nchange SC HPF = 90 Hz\nchange LOOK-AHEAD = Off\npreset Mix Bus Glue\n";
  EXPECT_TRUE(waitUntil([&] { return gui->out().find(preset) != std::string::npos; })) << gui->out();

  gui->signal(SIGTERM);
  expectCleanEnd();
}

struct GripDrag {
  const char* name;
  bool drawer;     // the drawer opened first
  int dx, dy;      // pointer travel in pixels, first and every later drag
};

class GuiGripTest : public GuiCommandTest, public ::testing::WithParamInterface<GripDrag> {};

// The window's corner stays under the pointer along the drag's axis: the first drag as much as the next.
TEST_P(GuiGripTest, TheGripFollowsThePointerFromTheFirstDragOn) {
  const GripDrag& c = GetParam();
  start({"gui"});
  if (c.drawer) {
    ASSERT_TRUE(click(876, 18));
    ASSERT_TRUE(waitUntil([&] { return windowSize() == std::pair{960, 462}; })) << windowSize().second;
  }
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(testing::Message() << "drag " << round);
    const auto [w, h] = windowSize();
    // 4 pixels inside the corner: on the grip.
    ASSERT_TRUE(drag(w - 4, h - 4, w - 4 + c.dx, h - 4 + c.dy));
    // Along the drag's axis to the pixel (the other side follows at the panel's aspect, rounded).
    const auto asked = [&] {
      const auto [nw, nh] = windowSize();
      return c.dx != 0 ? nw == w + c.dx : std::abs(nh - (h + c.dy)) <= 1;
    };
    EXPECT_TRUE(waitUntil(asked, 5)) << "from " << w << " x " << h << " to " << windowSize().first << " x "
                                     << windowSize().second;
  }
  closeWindow();
  expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Drags, GuiGripTest,
                         ::testing::Values(GripDrag{"Narrower", false, -60, 0}, GripDrag{"Lower", false, 0, -20},
                                           GripDrag{"LowerWithTheDrawerOpen", true, 0, -30},
                                           GripDrag{"WiderWithTheDrawerOpen", true, 40, 0}),
                         [](const testing::TestParamInfo<GripDrag>& drag) { return std::string(drag.param.name); });

// An Xvfb of the test's own with one screen of width x height pixels; it takes a free display number
// itself (-displayfd) and is stopped by its process ID.
class PrivateXServer {
 public:
  PrivateXServer(int width, int height) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);  // the copy is not closed on exec
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
      server = -1;
      ::close(ready[0]);
      return;
    }
    // The server writes its display number and a newline once clients can connect.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd fd{ready[0], POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    ::close(ready[0]);
    if (number.find('\n') != std::string::npos) name = ":" + number.substr(0, number.find('\n'));
  }
  ~PrivateXServer() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return name; }

 private:
  pid_t server = -1;
  std::string name;
};

TEST_F(GuiCommandTest, AWindowTooLargeForTheScreenOpensAsLargeAsFitsAndTheRememberedScaleStays) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  struct Case {
    const char* name;
    int screenWidth, screenHeight;  // pixels
    std::optional<double> stored;   // the remembered UI scale; nothing: none
    const char* backing;            // --scale
    std::pair<int, int> window;     // pixels
    int slack;                      // pixels either way: the view's whole points hide the panel's exact aspect
  };
  const Case cases[] = {
      {"wider than the screen", 800, 600, 1.5, "1", {800, 275}, 0},
      {"nothing remembered", 800, 600, std::nullopt, "1", {800, 275}, 0},
      {"lower than the screen", 1920, 400, 2.0, "1", {1163, 400}, 1},
      {"down to the panel's smallest", 640, 480, 1.0, "1", {720, 248}, 0},
      {"at a backing scale of 2", 1920, 1080, 1.5, "2", {1920, 660}, 0},
      {"fits as it is", 1024, 768, 1.0, "1", {960, 330}, 0},
  };
  const std::string key = "TORLAV.sorvanta.uiScale";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(defaultsFile());
    if (c.stored) appkit::UserDefaults(defaultsFile()).setDouble(key, *c.stored);

    const PrivateXServer screen(c.screenWidth, c.screenHeight);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    Display* own = XOpenDisplay(screen.display().c_str());
    ASSERT_NE(own, nullptr);
    std::swap(display, own);  // the fixture's helpers look at this screen now
    start({"gui", "--scale", c.backing}, {"DISPLAY=" + screen.display()});
    const auto [w, h] = windowSize();
    EXPECT_LE(std::abs(w - c.window.first), c.slack) << w << " x " << h;
    EXPECT_LE(std::abs(h - c.window.second), c.slack) << w << " x " << h;
    const auto [x, y] = windowPlace();
    if (c.window.first <= c.screenWidth) {
      EXPECT_GE(x, 0);
      EXPECT_LE(x + w, c.screenWidth);
      EXPECT_GE(y, 0);
      EXPECT_LE(y + h, c.screenHeight);
    }
    closeWindow();
    expectCleanEnd();
    std::swap(display, own);
    XCloseDisplay(own);

    const oru::CFRef<CFTypeRef> kept = appkit::UserDefaults(defaultsFile()).objectForKey(key);
    if (c.stored) {
      EXPECT_DOUBLE_EQ(appkit::UserDefaults(defaultsFile()).doubleForKey(key), *c.stored);
    } else {
      EXPECT_FALSE(kept) << "a scale was stored";
    }
  }
}

TEST_F(GuiCommandTest, WithTheUpdateCheckOffTheServerIsNeverAsked) {
  update_test::TestServer server;
  server.reply(update_test::answer(200, R"({"version": "2.8.0"})"));
  const std::vector<std::string> environment = {"ORU_UPDATE_URL=" + server.url(), "no_proxy=127.0.0.1",
                                                "NO_PROXY=127.0.0.1"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> overrides;
    int requests;
  };
  const Case cases[] = {
      // First the check as it runs by default, so that a server the program cannot reach does not pass for
      // a switch that works.
      {"on", {"gui"}, {}, 1},
      {"--no-update-check", {"gui", "--no-update-check"}, {}, 0},
      {"ORU_UPDATE_CHECK=0", {"gui"}, {"ORU_UPDATE_CHECK=0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.requests();
    std::vector<std::string> overrides = environment;
    overrides.insert(overrides.end(), c.overrides.begin(), c.overrides.end());
    start(c.args, overrides);
    // The panel asks, if at all, when it is made, before its window shows; the program waits for a
    // request in flight at its end.
    EXPECT_TRUE(waitUntil([&] { return iceGlass(pixel(170, 100)); }));
    if (c.requests > 0) {
      EXPECT_TRUE(waitUntil([&] { return server.requests() == before + c.requests; }));
    }
    closeWindow();
    expectCleanEnd();
    EXPECT_EQ(server.requests(), before + c.requests);
  }
}

}  // namespace
