// Process set-up of the drawing tests: fontconfig reads the tests' private configuration (set before
// anything in this program uses fonts), and the leak checker ignores fontconfig's own memory, which it
// cannot follow (fontconfig links its patterns by offsets, not pointers).
#include <cstdlib>

namespace {

const bool kPrivateFonts = [] {
  setenv("FONTCONFIG_FILE", ORU_TEST_FONTCONFIG, 1);
  return true;
}();

}  // namespace

// Looked up by the sanitizer runtime, so it must be visible outside the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
