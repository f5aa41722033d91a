// Opening a URL starts xdg-open with the URL as its one argument, never through a shell. A fake xdg-open
// first on PATH records the arguments it got.
#include "TempFolder.h"

#include <AppKit/Workspace.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace appkit {
namespace {

namespace fs = std::filesystem;

// Each test puts a temporary folder holding a fake opener at the front of PATH, calls openURL, and
// judges it by the file the fake leaves behind. The opener runs as a separate process, so the
// argument check polls for that file rather than reading it straight away. TearDown restores the
// saved PATH, so later tests do not inherit the changed one.
class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = dir / "xdg-open";
    // The script writes to argv.part and renames it, so once argv exists it is complete. The NUL
    // after each argument keeps spaces and newlines inside an argument distinguishable from
    // argument boundaries.
    std::ofstream(script) << "#!/bin/bash\n"
                             "out=\"$(dirname \"$0\")/argv\"\n"
                             "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

  // The arguments the fake opener recorded, once it has run.
  std::vector<std::string> recordedArguments() const {
    const fs::path file = dir / "argv";
    // Waits at most 500 x 10 ms, about 5 s. If the file never appears, the read yields nothing and
    // the result is an empty list.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(all.substr(start, end - start));
    }
    return arguments;
  }

  const oru::test::TempFolder dir{"oru-openurl"};
  std::string oldPath;
};

TEST_F(OpenURLTest, UrlIsPassedAsOneArgumentWhateverItHolds) {
  const std::string sneaky = "https://example.com/$(touch " + (dir / "ran").string() + ")`touch " +
                             (dir / "ran2").string() + "`";
  const std::vector<std::string> urls = {
      "https://example.com/download",
      "https://example.com/a folder/with spaces",
      "https://example.com/?q=\"double\"&r='single'",
      "https://example.com/;rm -rf ~;|cat&",
      sneaky,
      "https://example.com/$HOME/*",
  };
  for (const std::string& url : urls) {
    // Without this, the wait would end at once on the previous URL's record.
    fs::remove(dir / "argv");
    ASSERT_TRUE(openURL(url)) << url;
    EXPECT_EQ(recordedArguments(), std::vector<std::string>{url});
  }
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_FALSE(fs::exists(dir / "ran2"));
}

TEST_F(OpenURLTest, RefusesWhatCannotBeAUrl) {
  EXPECT_FALSE(openURL(""));
  EXPECT_FALSE(openURL("--help")) << "would read as an option";
  EXPECT_FALSE(openURL(std::string("https://a\0b", 11))) << "cannot be passed whole";
  // Gives a wrongly started opener time to write its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(dir / "argv"));
}

TEST_F(OpenURLTest, FailsWhenNoOpenerIsInstalled) {
  const fs::path empty = dir / "empty";
  fs::create_directory(empty);
  setenv("PATH", empty.c_str(), 1);
  EXPECT_FALSE(openURL("https://example.com/"));
}

}  // namespace
}  // namespace appkit
