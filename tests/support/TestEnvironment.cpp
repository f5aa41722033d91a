// The process a test or benchmark program that draws text or builds panels runs in, set up during static
// initialisation, before anything reads fonts or user defaults (fontconfig and the standard defaults each
// read their setting once): fontconfig on the tests' private configuration, which lists only the DejaVu
// folder, so text measures the same on every machine; user defaults in a fresh folder of the process's
// own, removed at exit; and an update check that asks no server. The leak checker ignores fontconfig's own
// memory, which it cannot follow (fontconfig links its patterns by offsets, not pointers). Linked into a
// program as an object library; the program's main thread only.
#include "TempFolder.h"

#include <cstdlib>

namespace {

class TestEnvironment {
 public:
  TestEnvironment() {
    setenv("FONTCONFIG_FILE", ORU_TEST_FONTCONFIG, 1);
    setenv("XDG_CONFIG_HOME", defaults.path().c_str(), 1);
    // Not a web address: the update check gives up before any request.
    setenv("ORU_UPDATE_URL", "none", 1);
  }
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

 private:
  const oru::test::TempFolder defaults{"oru-test-defaults"};
};

const TestEnvironment kEnvironment;

}  // namespace

// Looked up by the sanitizer runtime, so they must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
