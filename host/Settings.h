// What the render command sets on the unit before rendering: parameter settings from the command line
// and a saved state, written through the Audio Unit calls.
#pragma once

#include "Parameters.h"
#include "StateFile.h"

#include <AudioToolbox/AudioToolbox.h>

#include <string>

namespace host {

struct ParameterSetting {
  const Parameter* parameter = nullptr;
  float value = 0;
  std::string given;  // NAME=VALUE as on the command line
};

// NAME=VALUE by name (any case) or ID, the value a number or a value string. Throws HostError (2) naming
// --set for an unknown or read-only parameter or a value that is neither.
ParameterSetting parseSetting(const ParameterTable& table, const std::string& assignment);

// Writes the value and reads it back. Returns a warning when the component kept another value (clamped
// to the range, or held by another parameter), else an empty string. Throws HostError (1) when the
// component refuses the write.
std::string applySetting(AudioUnit unit, const ParameterSetting& setting);

// Restores the state through ClassInfo. Throws HostError (1) naming the file when the component refuses.
void restoreState(AudioUnit unit, const SavedState& state, const std::string& path);

}  // namespace host
