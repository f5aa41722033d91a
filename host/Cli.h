// The command line of the sorvanta program: what each command was asked to do, and the help texts.
// Parsing only checks the shape of the arguments (options, counts, number syntax); names of parameters
// and presets are checked against the loaded component by the commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

enum class Command { Help, Version, Info, Render, Bench, Presets, StateShow, Gui, Snapshot };

// One --at SECONDS:NAME=VALUE: a setting that takes effect at a time of the input.
struct TimedSetting {
  double seconds = 0;      // from the input's first frame, 0 or more
  std::string assignment;  // NAME=VALUE
  std::string given;       // the option as on the command line, for messages
};

struct InfoOptions {
  bool json = false;
  double rate = 48000;  // Hz, at which latency and tail are reported
};

struct RenderOptions {
  std::string input;
  std::string output;
  std::optional<std::string> preset;     // a name or a number, as given
  std::optional<std::string> stateFile;  // .aupreset to restore
  std::vector<std::string> settings;     // NAME=VALUE, in command-line order
  std::vector<TimedSetting> automation;  // --at, in command-line order
  unsigned block = 512;                  // frames per render call, 1 to 65536
  bool compensate = true;                // drop the latency, flush the tail
  int bits = 0;                          // 0: the output format's default; 16 or 24: PCM
  std::optional<std::string> metersFile;
  std::optional<std::string> learnFile;
  std::optional<std::string> saveStateFile;
  std::optional<std::string> stateName;  // the name --save-state gives the state
  bool json = false;
  bool quiet = false;
};

struct BenchOptions {
  std::string input;
  std::optional<std::string> preset;     // a name or a number, as given
  std::optional<std::string> stateFile;  // .aupreset to restore
  std::vector<std::string> settings;     // NAME=VALUE, in command-line order
  std::vector<TimedSetting> automation;  // --at, in command-line order
  unsigned block = 512;                  // frames per render call, 1 to 65536
  unsigned passes = 7;                // timed passes over the whole file, 1 to 1000
  bool json = false;
};

struct PresetsOptions {
  bool json = false;
};

struct StateShowOptions {
  std::string file;
  bool json = false;
};

struct GuiOptions {
  std::optional<std::string> input;      // empty: the bundled clip
  std::optional<std::string> preset;     // a name or a number, as given
  std::optional<std::string> stateFile;  // .aupreset to restore
  std::vector<std::string> settings;     // NAME=VALUE, in command-line order
  double scale = 1;                      // backing scale of the window: pixels per point
  bool verbose = false;                  // print the panel's gestures and parameter changes
  bool updateCheck = true;               // false: --no-update-check
};

struct SnapshotOptions {
  std::string output;                    // the PNG to write
  std::optional<std::string> input;      // empty: the bundled clip
  std::optional<std::string> preset;
  std::optional<std::string> stateFile;
  std::vector<std::string> settings;
  std::vector<TimedSetting> automation;  // --at, in command-line order
  double scale = 1;                      // backing scale of the picture: pixels per point
  bool drawer = false;                   // open the drawer
  bool about = false;                    // show the about page (in the open drawer)
  bool learn = false;                    // LEARN on before rendering
};

struct CommandLine {
  Command command = Command::Help;
  std::string helpText;       // for Command::Help and Command::Version: the text to print on stdout
  std::string componentPath;  // --component; empty: the default bundle
  InfoOptions info;
  RenderOptions render;
  BenchOptions bench;
  PresetsOptions presets;
  StateShowOptions stateShow;
  GuiOptions gui;
  SnapshotOptions snapshot;
};

// argv[0] is the program. Throws HostError (kUsageError) with a one-line message naming the option.
CommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace host
