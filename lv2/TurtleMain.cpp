// Writes the bundle's Turtle into the folder given as the one argument, each file whole or not at all.
// Run by the build; exit status 0, or 1 with the reason on stderr.
#include "Turtle.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Written beside its final name, then renamed over it, so a failed run leaves no half-written file.
void writeWhole(const fs::path& path, const std::string& text) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BUNDLE_FOLDER\n", argv[0]);
    return 1;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    writeWhole(folder / oru::lv2::kManifestFile, oru::lv2::manifestDocument());
    writeWhole(folder / oru::lv2::pluginFileName(), oru::lv2::pluginDocument());
    writeWhole(folder / oru::lv2::kPresetsFile, oru::lv2::presetsDocument());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
