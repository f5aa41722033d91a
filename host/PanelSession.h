// What the panel commands (gui, snapshot) share: the clip they play through the component (IN, or the
// bundled clip when none is given) and the unit set up for it as a host sets up an insert: the command
// line's names checked first, formats for the clip, the maximum frame count, the render mode, Initialize,
// then the preset, state and settings.
//
// Main thread only.
#pragma once

#include "AudioFile.h"
#include "ComponentHost.h"
#include "Parameters.h"

#include <AudioToolbox/AudioToolbox.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The clip played when the command line names none: drums_groove.wav of the project's assets/audio,
// found beside the program, one or two folders up from it, or in the source tree the program was built
// from. Throws HostError (1) when none of them holds it.
std::filesystem::path bundledClip();

struct PanelSessionOptions {
  std::string componentPath;  // --component; empty: the default bundle
  std::optional<std::string> input;
  std::optional<std::string> preset;
  std::optional<std::string> stateFile;
  std::vector<std::string> settings;  // NAME=VALUE, in command-line order
  unsigned maxFrames = 512;           // frames per render call at most
  bool offline = false;               // the offline-render hint: rendering faster than real time
};

class PanelSession {
 public:
  // Throws HostError: 2 for an unknown preset or parameter, 1 for a missing component, an unreadable or
  // empty clip, or a unit that refuses the clip's format or does not initialize.
  explicit PanelSession(const PanelSessionOptions& options);

  AudioUnit unit() const { return component.unit(); }
  const ParameterTable& parameters() const { return table; }
  const AudioData& clip() const { return audio; }
  const std::string& clipPath() const { return path; }

 private:
  ComponentHost component;
  ParameterTable table;
  std::string path;
  AudioData audio;
};

}  // namespace host
