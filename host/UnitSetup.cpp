#include "UnitSetup.h"

#include "HostError.h"

#include <cstdio>

namespace host {

UnitSettings readUnitSettings(const ComponentHost& component, const ParameterTable& table,
                              const std::optional<std::string>& preset, const std::optional<std::string>& stateFile,
                              const std::vector<std::string>& assignments) {
  UnitSettings settings;
  if (preset) settings.preset = findPreset(readFactoryPresets(component.unit()), *preset);
  for (const std::string& assignment : assignments) settings.parameters.push_back(parseSetting(table, assignment));
  if (stateFile) {
    settings.state = readStateFile(*stateFile, component.description());
    settings.stateFile = *stateFile;
  }
  return settings;
}

unsigned renderChannels(const AudioData& audio, const std::string& path) {
  const auto channels = static_cast<unsigned>(audio.channels.size());
  if (channels < 1 || channels > 2) {
    throw HostError(kRuntimeFailure, path + ": " + std::to_string(channels) + " channels (mono or stereo only)");
  }
  return channels;
}

void prepareUnit(ComponentHost& component, const AudioData& audio, const std::string& path, unsigned block,
                 const std::string& command) {
  const unsigned channels = renderChannels(audio, path);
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

void applyUnitSettings(AudioUnit unit, const UnitSettings& settings) {
  if (settings.preset) selectFactoryPreset(unit, settings.preset->number);
  if (settings.state) restoreState(unit, *settings.state, settings.stateFile);
  for (const ParameterSetting& setting : settings.parameters) {
    if (const std::string warning = applySetting(unit, setting); !warning.empty()) {
      std::fprintf(stderr, "sorvanta: warning: %s\n", warning.c_str());
    }
  }
  ComponentHost::runMainQueue();
}

}  // namespace host
