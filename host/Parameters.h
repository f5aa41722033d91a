// The component's parameters as a host learns them (ParameterList, ParameterInfo and
// ParameterValueStrings), and how the command line names them and their values.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Parameter {
  AudioUnitParameterID id = 0;
  std::string name;
  float minValue = 0;
  float maxValue = 0;
  float defaultValue = 0;
  AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
  AudioUnitParameterOptions flags = 0;
  std::vector<std::string> valueStrings;  // value minValue + k is valueStrings[k]

  // A meter, or otherwise not writable by the host.
  bool readOnly() const {
    return (flags & kAudioUnitParameterFlag_MeterReadOnly) != 0 || (flags & kAudioUnitParameterFlag_IsWritable) == 0;
  }
  bool meter() const { return (flags & kAudioUnitParameterFlag_MeterReadOnly) != 0; }
};

class ParameterTable {
 public:
  // Reads every listed parameter of the unit. Throws HostError (1) when the component refuses.
  explicit ParameterTable(AudioUnit unit);

  const std::vector<Parameter>& all() const { return parameters; }
  const Parameter* byId(AudioUnitParameterID id) const;
  // A name in any case, or a decimal ID; null when neither names a parameter.
  const Parameter* find(std::string_view nameOrId) const;
  // The meters, in ID order.
  std::vector<const Parameter*> meters() const;

 private:
  std::vector<Parameter> parameters;  // in list order
};

// A number, or one of the parameter's value strings in any case. Nothing for anything else.
std::optional<float> parseValue(const Parameter& parameter, std::string_view text);

// The shortest decimal that reads back as the value: "-20", "3.2", "0.1".
std::string formatNumber(float value);

// The value string when the parameter has one for the value, else the number (up to 2 decimals).
std::string formatValue(const Parameter& parameter, float value);

// "dB", "ms", "Hz", "%", ":1", "indexed", ... ; empty for generic values.
std::string unitName(AudioUnitParameterUnit unit);

// Case-insensitive ASCII comparison.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace host
