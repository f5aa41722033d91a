// The README's gui commands, pasted as a reader pastes them: each opens its window on the X server (Xvfb,
// from tests/appkit/with-xvfb; skipped without a display) and ends with status 0 when the window is closed.
#include "ReadmeCommands.h"

#include "ProgramChild.h"
#include "TempFolder.h"
#include "TopLevelWindows.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using docs_test::ReadmeCommand;
using host_test::ProgramChild;
using host_test::Result;

constexpr double kWait = 30;  // seconds; the sanitizer builds start slowly

bool waitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The mapped top-level window named SORVANTA, or 0.
::Window panelWindow(Display* display) { return oru::test::mappedTopLevelNamed(display, "SORVANTA"); }

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

TEST(ReadmeGuiCommands, OpenTheirWindowAndEndCleanly) {
  const std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(nullptr));
  if (!connection) GTEST_SKIP() << "no X display (run under tests/appkit/with-xvfb)";
  Display* display = connection.get();

  const std::optional<std::string> text = docs_test::readDocument(ORU_SOURCE_DIR "/README.md");
  ASSERT_TRUE(text);
  std::vector<ReadmeCommand> gui;
  for (ReadmeCommand& c : docs_test::readmeCommands(*text)) {
    if (c.words.size() > 1 && c.words[1] == "gui") gui.push_back(std::move(c));
  }
  EXPECT_FALSE(gui.empty()) << "the README shows no gui command";

  // A fresh clone after ./run demo; the gui commands use nothing the README's other commands make.
  const oru::test::TempFolder folder{"sorvanta-readme-gui"};
  fs::create_directories(folder / "assets");
  fs::copy(ORU_ASSETS_DIR "/audio", folder / "assets/audio", fs::copy_options::recursive);
  fs::create_directories(folder / "out");

  for (const ReadmeCommand& command : gui) {
    SCOPED_TRACE("README.md:" + std::to_string(command.line) + ": " + command.text);
    ASSERT_TRUE(command.error.empty()) << "not a plain command: " << command.error;
    ProgramChild child(folder.path(), std::vector<std::string>(command.words.begin() + 1, command.words.end()));
    std::optional<Result> early;
    ::Window window = 0;
    EXPECT_TRUE(waitUntil([&] { return (early = child.wait(0)) || (window = panelWindow(display)) != 0; }))
        << child.err();
    ASSERT_FALSE(early) << "ended with status " << early->status << " before its window showed: " << early->err;
    ASSERT_NE(window, 0u);
    oru::test::askToClose(display, window);
    const std::optional<Result> end = child.wait(kWait);
    ASSERT_TRUE(end) << "still running after its window was closed: " << child.err();
    EXPECT_EQ(end->status, 0) << end->err;
    EXPECT_EQ(end->err.find("ERROR"), std::string::npos) << end->err;
    EXPECT_EQ(end->err.find("runtime error"), std::string::npos) << end->err;
    // The window is gone before the next command looks for its own.
    EXPECT_TRUE(waitUntil([&] { return panelWindow(display) == 0; }));
  }
}

}  // namespace
