// A separate process for the user-defaults tests: works on the process's standard defaults, as a second
// run of a host would.
//   defaults_child set KEY TEXT   stores TEXT; exit 0, or 1 when the write failed
//   defaults_child get KEY        prints the stored text; exit 0, or 3 when there is none
//   defaults_child path           prints where the standard defaults live
#include <AppKit/UserDefaults.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  appkit::UserDefaults& defaults = appkit::UserDefaults::standard();
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "set" && argc == 4) {
    defaults.setString(argv[2], argv[3]);
    return defaults.writeFailed() ? 1 : 0;
  }
  if (command == "get" && argc == 3) {
    const auto text = defaults.stringForKey(argv[2]);
    if (!text) return 3;
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  if (command == "path" && argc == 2) {
    std::fputs(defaults.path().c_str(), stdout);
    return 0;
  }
  std::fputs("usage: defaults_child set KEY TEXT | get KEY | path\n", stderr);
  return 2;
}
