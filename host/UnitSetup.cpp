/*
 * Takes a render's request from the command line to a running unit. The request is first resolved
 * against the component without changing the unit, then the formats are set and the unit
 * initialized, and only then are values written to it. Applying the settings also records the
 * unit's values just before the individual settings go in, and settingsName later compares the
 * unit with that record to tell whether the preset has been changed. Timed settings take a
 * separate path and become an Automation built from the file's rate, length and the unit's
 * latency.
 */
#include "UnitSetup.h"

#include "HostError.h"

#include <cmath>
#include <cstdio>

namespace host {

namespace {

constexpr const char* kEdited = " (edited)";

void warn(const std::string& warning) { std::fprintf(stderr, "sorvanta: warning: %s\n", warning.c_str()); }

}  // namespace

UnitSettings readUnitSettings(const ComponentHost& component, const ParameterTable& table,
                              const std::optional<std::string>& preset, const std::optional<std::string>& stateFile,
                              const std::vector<std::string>& assignments, const std::vector<TimedSetting>& timed) {
  UnitSettings settings;
  settings.table = &table;
  if (preset) settings.preset = findPreset(readFactoryPresets(component.unit()), *preset);
  for (const std::string& assignment : assignments) {
    settings.parameters.push_back(parseSetting(table, assignment, "--set " + assignment));
  }
  settings.automation = parseTimedSettings(table, timed);
  if (stateFile) {
    settings.state = readStateFile(*stateFile, component.description());
    settings.stateFile = *stateFile;
  }
  return settings;
}

unsigned renderChannels(const AudioInfo& audio, const std::string& path) {
  if (audio.channels < 1 || audio.channels > 2) {
    throw HostError(kRuntimeFailure, path + ": " + std::to_string(audio.channels) + " channels (mono or stereo only)");
  }
  return static_cast<unsigned>(audio.channels);
}

void prepareUnit(ComponentHost& component, const AudioInfo& audio, const std::string& path, unsigned block,
                 const std::string& command) {
  // Checked first, so a file with 0 or 3 channels is refused before the component is touched.
  const unsigned channels = renderChannels(audio, path);
  // The stream format and the maximum frame count must both be set before initialize(), as an
  // initialized Audio Unit generally refuses to change them.
  if (const OSStatus status = component.setStreamFormat(audio.sampleRate, channels); status != noErr) {
    throw HostError(kRuntimeFailure, path + ": the component does not accept " +
                                         formatNumber(static_cast<float>(audio.sampleRate)) + " Hz with " +
                                         std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + " (" +
                                         statusText(status) + ")");
  }
  const UInt32 maxFrames = block;
  if (const OSStatus status = component.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames);
      status != noErr) {
    throw HostError(kUsageError, command + ": --block " + std::to_string(block) + ": the component refuses it (" +
                                     statusText(status) + ")");
  }
  component.setProperty(kAudioUnitProperty_OfflineRender, UInt32{1});  // a hint only; a refusal changes nothing
  component.initialize();
}

SettingsOrigin applyUnitSettings(AudioUnit unit, const UnitSettings& settings) {
  // The state follows the preset, so where both set a parameter the state's value stands.
  if (settings.preset) selectFactoryPreset(unit, settings.preset->number);
  if (settings.state) {
    restoreState(unit, *settings.state, settings.stateFile);
    if (settings.table != nullptr) {
      for (const std::string& warning : stateWarnings(unit, *settings.table, *settings.state, settings.stateFile)) {
        warn(warning);
      }
    }
  }

  // Recorded before the loop below: taken after it, the settings' own changes would be part of the
  // origin and settingsName would not see them. The entries point into the table, which must
  // outlive the origin; without a table there are none, and the name is never marked as edited.
  SettingsOrigin origin;
  origin.presetName = presentPresetName(unit);
  if (settings.table != nullptr) {
    for (const Parameter& p : settings.table->all()) {
      if (p.readOnly()) continue;
      AudioUnitParameterValue value = 0;
      // A parameter that cannot be read is left out and so cannot count as edited.
      if (AudioUnitGetParameter(unit, p.id, kAudioUnitScope_Global, 0, &value) == noErr) origin.values.emplace_back(&p, value);
    }
  }

  for (const ParameterSetting& setting : settings.parameters) {
    if (const std::string warning = applySetting(unit, setting); !warning.empty()) warn(warning);
  }
  ComponentHost::runMainQueue();
  return origin;
}

std::string settingsName(AudioUnit unit, const SettingsOrigin& origin) {
  bool edited = false;
  for (const auto& [p, value] : origin.values) {
    AudioUnitParameterValue now = 0;
    // An exact comparison with the present value: a parameter moved away and back to the same
    // float is not an edit.
    if (AudioUnitGetParameter(unit, p->id, kAudioUnitScope_Global, 0, &now) == noErr && now != value) edited = true;
  }
  // A name that already carries the suffix is kept, so "Warm (edited)" does not gain a second one;
  // an empty name stays empty.
  if (!edited || origin.presetName.empty() || origin.presetName.ends_with(kEdited)) return origin.presetName;
  return origin.presetName + kEdited;
}

Automation automationFor(const std::vector<TimedParameterSetting>& timed, const AudioInfo& audio,
                         std::size_t latency) {
  Automation automation(timed, audio.sampleRate, audio.frames, latency);
  for (const Automation::Point& point : automation.schedule()) {
    const Parameter& p = *point.setting.parameter;
    // Both limits are inside the range: for 0 to 10, a value of 10 passes and 12 warns. The
    // clamped value is only for the message; the automation keeps the value as given.
    if (point.setting.value < p.minValue || point.setting.value > p.maxValue) {
      warn(point.setting.given + ": outside " + formatNumber(p.minValue) + " to " + formatNumber(p.maxValue) +
           ", clamped to " + displayValue(p, clampToRange(p, point.setting.value)));
    }
  }
  return automation;
}

std::size_t unitLatencyFrames(AudioUnit unit, double rate) {
  Float64 seconds = 0;
  UInt32 size = sizeof seconds;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) != noErr) {
    return 0;
  }
  const double frames = seconds * rate;
  // Rounded to the nearest frame: 0.0001 s at 44100 Hz is 4.41, giving 4. Infinite, NaN and
  // negative results are caught before lround, which has no defined result for the first two.
  return std::isfinite(frames) && frames > 0 ? static_cast<std::size_t>(std::lround(frames)) : 0;
}

}  // namespace host
