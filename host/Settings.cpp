#include "Settings.h"

#include "ComponentHost.h"
#include "HostError.h"

namespace host {

ParameterSetting parseSetting(const ParameterTable& table, const std::string& assignment) {
  const std::size_t equals = assignment.find('=');
  const std::string name = assignment.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : assignment.substr(equals + 1);
  const std::string option = "--set " + assignment;

  const Parameter* parameter = table.find(name);
  if (parameter == nullptr) {
    throw HostError(kUsageError, option + ": no parameter named " + name + " (see sorvanta info)");
  }
  if (parameter->readOnly()) throw HostError(kUsageError, option + ": " + parameter->name + " is read-only");
  const std::optional<float> parsed = parseValue(*parameter, value);
  if (!parsed) {
    std::string expected = "a number";
    for (const std::string& text : parameter->valueStrings) expected += ", " + text;
    throw HostError(kUsageError, option + ": cannot read \"" + value + "\" as a value of " + parameter->name +
                                     " (expected " + expected + ")");
  }
  return ParameterSetting{parameter, *parsed, assignment};
}

std::string applySetting(AudioUnit unit, const ParameterSetting& setting) {
  const Parameter& p = *setting.parameter;
  if (const OSStatus status = AudioUnitSetParameter(unit, p.id, kAudioUnitScope_Global, 0, setting.value, 0);
      status != noErr) {
    throw HostError(kRuntimeFailure, "--set " + setting.given + ": the component refuses it (" + statusText(status) + ")");
  }
  AudioUnitParameterValue stored = 0;
  if (const OSStatus status = AudioUnitGetParameter(unit, p.id, kAudioUnitScope_Global, 0, &stored); status != noErr) {
    throw HostError(kRuntimeFailure, "--set " + setting.given + ": cannot read it back (" + statusText(status) + ")");
  }
  if (stored == setting.value) return {};
  const bool outside = setting.value < p.minValue || setting.value > p.maxValue;
  return "--set " + setting.given + ": " +
         (outside ? "outside " + formatNumber(p.minValue) + " to " + formatNumber(p.maxValue) + ", clamped to "
                  : "the component holds " + p.name + " at ") +
         formatValue(p, stored);
}

void restoreState(AudioUnit unit, const SavedState& state, const std::string& path) {
  const CFPropertyListRef dictionary = state.dictionary.get();
  if (const OSStatus status =
          AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &dictionary, sizeof dictionary);
      status != noErr) {
    throw HostError(kRuntimeFailure, path + ": the component refuses this state (" + statusText(status) + ")");
  }
}

}  // namespace host
