// What the commands set on the unit before rendering: parameter settings from the command line and a
// saved state, written through the Audio Unit calls, with a warning for each value the component did not
// take as given.
#pragma once

#include "Parameters.h"
#include "StateFile.h"

#include <AudioToolbox/AudioToolbox.h>

#include <string>
#include <vector>

namespace host {

struct ParameterSetting {
  const Parameter* parameter = nullptr;
  float value = 0;
  std::string given;  // the option as on the command line: "--set NAME=VALUE", "--at 1.5:NAME=VALUE"
};

// NAME=VALUE: the name as ParameterTable::lookup takes it, the value as readValue reads it. option is how
// the setting was given ("--set RATIO=4:1"), for messages. Throws HostError (2) for an unknown, ambiguous
// or read-only parameter, naming the candidates, and for a value that is none of the parameter's (a unit
// it is not in, a word that is not one of its value strings).
ParameterSetting parseSetting(const ParameterTable& table, const std::string& assignment, const std::string& option);

// Writes the value and reads it back. Returns a warning when the component kept another value (clamped
// to the range, or held by another parameter), else an empty string. Throws HostError (1) when the
// component refuses the write.
std::string applySetting(AudioUnit unit, const ParameterSetting& setting);

// Restores the state through ClassInfo. Throws HostError (1) naming the file when the component refuses.
void restoreState(AudioUnit unit, const SavedState& state, const std::string& path);

// After restoreState: one warning for each entry of the state the component ignored (a parameter it does
// not have, a meter, not a number, set again by a later entry) or holds at another value (clamped to the
// range, or held by another parameter), as --set warns; empty when it took every value as saved.
std::vector<std::string> stateWarnings(AudioUnit unit, const ParameterTable& table, const SavedState& state,
                                       const std::string& path);

}  // namespace host
