// The process the controller tests run in: user defaults in a temporary folder (set before anything reads
// them: the standard defaults find their file once), and an update check that asks no server. The leak
// checker ignores fontconfig's own memory, which the font registration reaches and which it cannot follow
// (fontconfig links its patterns by offsets, not pointers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class ControllerEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/oru-ui-controller-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    // Not a web address: the controller's update check ends before any request.
    setenv("ORU_UPDATE_URL", "none", 1);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

 private:
  std::filesystem::path folder;
};

[[maybe_unused]] testing::Environment* const gEnvironment =
    testing::AddGlobalTestEnvironment(new ControllerEnvironment);

}  // namespace

// Looked up by the sanitizer runtime, so it must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
