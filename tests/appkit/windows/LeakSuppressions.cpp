// The leak checker cannot follow fontconfig's own memory (it links its patterns by offsets, not
// pointers), which the menu's text reaches; everything else is checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
