// Setting the unit up as a host does before it renders a file, shared by the commands that render:
// what the command line names in the component (checked before any audio is read), the file's channel
// count, the formats and maximum frame count, Initialize, then the preset, state and settings, and the
// automation for the file.
//
// Main thread only.
#pragma once

#include "AudioFile.h"
#include "Automation.h"
#include "Cli.h"
#include "ComponentHost.h"
#include "Parameters.h"
#include "Presets.h"
#include "Settings.h"
#include "StateFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What the command line asks the unit to take, checked against the component.
struct UnitSettings {
  const ParameterTable* table = nullptr;     // the table read with
  std::optional<FactoryPreset> preset;
  std::optional<SavedState> state;
  std::string stateFile;                     // the file state was read from
  std::vector<ParameterSetting> parameters;  // in command-line order; point into the table
  std::vector<TimedParameterSetting> automation;  // --at, in command-line order
};

// The preset by name or number, the state file, every NAME=VALUE and every --at. Throws HostError: 2 for an
// unknown preset or parameter or an unreadable value, 1 for a state file that cannot be read or is not the
// component's. The settings point into table, which must outlive them.
UnitSettings readUnitSettings(const ComponentHost& component, const ParameterTable& table,
                              const std::optional<std::string>& preset, const std::optional<std::string>& stateFile,
                              const std::vector<std::string>& assignments,
                              const std::vector<TimedSetting>& timed = {});

// The file's channel count, 1 or 2 (the component's configurations are mono and stereo). Throws
// HostError (1) naming the file for any other count.
unsigned renderChannels(const AudioInfo& audio, const std::string& path);

// Formats for the file's rate and channel count, block as the maximum frames per render call, the
// offline-render hint, then Initialize. Throws HostError: 1 naming the file when the component refuses the
// format, 2 naming "command: --block" when it refuses the frame count, 1 when it does not initialize.
void prepareUnit(ComponentHost& component, const AudioInfo& audio, const std::string& path, unsigned block,
                 const std::string& command);

// Where the parameters came from: the present preset's name once the preset and the state were applied,
// and every writable parameter's value then, before the settings moved any.
struct SettingsOrigin {
  std::string presetName;
  std::vector<std::pair<const Parameter*, float>> values;
};

// The preset, then the state, then the settings in order, on an initialized unit; a warning on stderr for
// each value of the state and each setting the component kept at another value or ignored. Runs what the
// writes posted to the main queue. Throws HostError (1) when the component refuses one.
SettingsOrigin applyUnitSettings(AudioUnit unit, const UnitSettings& settings);

// The name for the unit's settings as they are now: the origin's preset name, as "NAME (edited)" when a
// writable parameter no longer has the value it had there.
std::string settingsName(AudioUnit unit, const SettingsOrigin& origin);

// The --at settings at their frames of the file (see Automation), with a warning on stderr for each value
// outside its parameter's range, which the component will clamp. Throws HostError (2) for a time not
// within the file.
Automation automationFor(const std::vector<TimedParameterSetting>& timed, const AudioInfo& audio,
                         std::size_t latencyFrames);

// The unit's latency in whole frames at the rate; 0 when it reports none.
std::size_t unitLatencyFrames(AudioUnit unit, double rate);

}  // namespace host
