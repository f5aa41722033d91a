// Setting the unit up as a host does before it renders a file, shared by the commands that render:
// what the command line names in the component (checked before any audio is read), the file's channel
// count, the formats and maximum frame count, Initialize, then the preset, state and settings.
//
// Main thread only.
#pragma once

#include "AudioFile.h"
#include "ComponentHost.h"
#include "Parameters.h"
#include "Presets.h"
#include "Settings.h"
#include "StateFile.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

// What the command line asks the unit to take, checked against the component.
struct UnitSettings {
  std::optional<FactoryPreset> preset;
  std::optional<SavedState> state;
  std::string stateFile;                     // the file state was read from
  std::vector<ParameterSetting> parameters;  // in command-line order; point into the table read with
};

// The preset by name or number, the state file and every NAME=VALUE. Throws HostError: 2 for an unknown
// preset or parameter or an unreadable value, 1 for a state file that cannot be read or is not the
// component's. The settings point into table, which must outlive them.
UnitSettings readUnitSettings(const ComponentHost& component, const ParameterTable& table,
                              const std::optional<std::string>& preset, const std::optional<std::string>& stateFile,
                              const std::vector<std::string>& assignments);

// The file's channel count, 1 or 2 (the component's configurations are mono and stereo). Throws
// HostError (1) naming the file for any other count.
unsigned renderChannels(const AudioData& audio, const std::string& path);

// Formats for the file's rate and channel count, block as the maximum frames per render call, the
// offline-render hint, then Initialize. Throws HostError: 1 naming the file when the component refuses the
// format, 2 naming "command: --block" when it refuses the frame count, 1 when it does not initialize.
void prepareUnit(ComponentHost& component, const AudioData& audio, const std::string& path, unsigned block,
                 const std::string& command);

// The preset, then the state, then the settings in order, on an initialized unit; a warning on stderr for
// each setting the component kept at another value. Runs what the writes posted to the main queue.
// Throws HostError (1) when the component refuses one.
void applyUnitSettings(AudioUnit unit, const UnitSettings& settings);

}  // namespace host
