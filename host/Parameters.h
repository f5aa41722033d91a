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
  // A name as lookup takes it, or a decimal ID; null when it names no parameter or more than one.
  const Parameter* find(std::string_view nameOrId) const;
  // A name in any case, or with spaces, hyphens, underscores and slashes left out or swapped (nameKey), or
  // a decimal ID. An exact match (any case) wins over a loose one, so every parameter can be named.
  struct Lookup {
    const Parameter* parameter = nullptr;       // the one parameter named
    bool ambiguous = false;                     // the name fits several: they are the candidates
    std::vector<const Parameter*> candidates;   // otherwise, when none: names near it, best first
  };
  Lookup lookup(std::string_view nameOrId) const;
  // The meters, in ID order.
  std::vector<const Parameter*> meters() const;

 private:
  std::vector<Parameter> parameters;  // in list order
};

// A value as the program prints it (displayValue): a number, alone or with the parameter's unit
// ("-18 dB", "4:1", "50%", "120 Hz", "10 ms"; any case, a space before the unit or none), or one of its
// value strings in any case.
struct ValueReading {
  std::optional<float> value;  // nothing: not a value of the parameter
  std::string foreignUnit;     // a number with a unit the parameter is not in ("ms" for THRESHOLD=10 ms)
};
ValueReading readValue(const Parameter& parameter, std::string_view text);

// The loose form of a name: in lower case (ASCII), without spaces, hyphens, underscores and slashes
// ("LOOK-AHEAD", "look_ahead" and "Look Ahead" are all "lookahead"; "MID / SIDE" is "midside").
std::string nameKey(std::string_view name);

// The shortest decimal that reads back as the value: "-20", "3.2", "0.1".
std::string formatNumber(float value);

// The value string when the parameter has one for the value, else the number (up to 2 decimals).
std::string formatValue(const Parameter& parameter, float value);

// formatValue with the unit as the program prints values and readValue reads them back: "-18 dB",
// "4:1", "50%", "120 Hz", "On", "3" (generic and indexed values have none).
std::string displayValue(const Parameter& parameter, float value);

// "dB", "ms", "Hz", "%", ":1", "indexed", ... ; empty for generic values.
std::string unitName(AudioUnitParameterUnit unit);

// The unit written after a value: unitName for units that measure something, empty for generic,
// indexed and boolean values.
std::string valueUnit(AudioUnitParameterUnit unit);

// Case-insensitive ASCII comparison.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace host
