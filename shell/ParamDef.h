// Definition tables a product hands to AudioUnitBase: one row per parameter (the row index is the
// parameter ID) and one record per factory preset.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <cstdint>
#include <vector>

namespace oru {

struct ParamDef {
  const char* name;                       // static UTF-8 text; the host's parameter name
  float minValue;
  float maxValue;
  float defaultValue;                     // value at construction; replaces a non-finite host write
  AudioUnitParameterUnit unit;            // Audio Unit unit code
  std::vector<const char*> valueStrings;  // names of the values 0, 1, 2 ... of an indexed parameter
  bool readOnly;                          // a meter: host writes ignored, not saved, untouched by presets
  const char* unitName;                   // custom unit label, or null
  bool notInPresets;                      // factory presets leave it unchanged
  bool hidden;                            // left out of the parameter list (still readable by ID)
};

struct PresetDef {
  const char* name;           // static UTF-8 text
  std::vector<float> values;  // for IDs 0, 1, 2 ...; IDs past its end are left unchanged
};

// No lock pair: the ID that means "none".
inline constexpr AudioUnitParameterID kNoParam = 0xFFFFFFFFu;

}  // namespace oru
