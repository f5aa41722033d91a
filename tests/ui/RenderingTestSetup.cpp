// Process setup of the rendering tests, before anything uses fonts or user defaults: the private
// fontconfig configuration, user defaults in a fresh folder, and no update check over the network. The
// leak checker ignores fontconfig's own memory, which it cannot follow (fontconfig links its patterns by
// offsets, not pointers).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TestEnvironment {
 public:
  TestEnvironment() {
    setenv("FONTCONFIG_FILE", ORU_TEST_FONTCONFIG, 1);
    // Not a web address: the panel's update check gives up at once.
    setenv("ORU_UPDATE_URL", "none", 1);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/oru-rendering-XXXXXX";
    if (mkdtemp(pattern.data())) {
      folder = pattern;
      setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    }
  }
  ~TestEnvironment() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

 private:
  std::filesystem::path folder;
};

const TestEnvironment kEnvironment;

}  // namespace

// Looked up by the sanitizer runtime, so it must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
