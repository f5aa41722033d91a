// Process set-up of the view and rack tests, before anything uses fonts or user defaults: a private
// fontconfig configuration (the same fonts on every machine), user defaults in a fresh folder, and an
// update check that asks no server. The leak checker ignores fontconfig's own memory, which it cannot
// follow (fontconfig links its patterns by offsets, not pointers).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PanelTestEnvironment {
 public:
  PanelTestEnvironment() {
    setenv("FONTCONFIG_FILE", ORU_TEST_FONTCONFIG, 1);
    // Not a web address: the panel's update check gives up before any request.
    setenv("ORU_UPDATE_URL", "none", 1);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/oru-panel-tests-XXXXXX";
    if (mkdtemp(pattern.data())) {
      folder = pattern;
      setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    }
  }
  ~PanelTestEnvironment() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
  PanelTestEnvironment(const PanelTestEnvironment&) = delete;
  PanelTestEnvironment& operator=(const PanelTestEnvironment&) = delete;

 private:
  std::filesystem::path folder;
};

const PanelTestEnvironment kEnvironment;

}  // namespace

// Looked up by the sanitizer runtime, so they must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
