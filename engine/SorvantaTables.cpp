// The product's parameters, factory presets and channel configurations as Audio Unit tables.
#include "SorvantaParameters.h"

#include <Channels.h>

namespace {

// The contract numbers its units as the Audio Unit unit codes.
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::generic) == kAudioUnitParameterUnit_Generic);
// These checks cover the plain cast in sorvantaParamDefs, which would otherwise compile whatever
// the numbers were; a unit newly used in the parameter table needs its own line here.
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::indexed) == kAudioUnitParameterUnit_Indexed);
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::percent) == kAudioUnitParameterUnit_Percent);
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::hertz) == kAudioUnitParameterUnit_Hertz);
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::decibels) == kAudioUnitParameterUnit_Decibels);
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::milliseconds) ==
              kAudioUnitParameterUnit_Milliseconds);
static_assert(static_cast<AudioUnitParameterUnit>(contract::Unit::ratio) == kAudioUnitParameterUnit_Ratio);

}  // namespace

// Builds a fresh list on each call, in table order, so entry i describes contract::kParams[i].
std::vector<oru::ParamDef> sorvantaParamDefs() {
  std::vector<oru::ParamDef> defs;
  defs.reserve(contract::kParams.size());
  for (const contract::ParamRow& r : contract::kParams) {
    // Arguments are matched by position, so their order must follow oru::ParamDef; the value
    // strings are copied as a range, and a row without them yields an empty list.
    defs.push_back(oru::ParamDef{r.name, r.minValue, r.maxValue, r.defaultValue,
                                 static_cast<AudioUnitParameterUnit>(r.unit),
                                 {r.valueStrings.begin(), r.valueStrings.end()}, r.readOnly, nullptr,
                                 r.notInPresets, false});
  }
  return defs;
}

// Presets keep the table's order, and each one's values keep the order of its row.
std::vector<oru::PresetDef> sorvantaPresetDefs() {
  std::vector<oru::PresetDef> presets;
  presets.reserve(contract::kPresets.size());
  for (const contract::PresetRow& p : contract::kPresets)
    presets.push_back({p.name, {p.values.begin(), p.values.end()}});
  return presets;
}

std::vector<AUChannelInfo> sorvantaChannelInfos() {
  std::vector<AUChannelInfo> infos;
  // Inputs come before outputs, as AUChannelInfo declares them; the braces reject a narrowing
  // conversion to its 16-bit fields at compile time.
  for (const contract::ChannelConfig& c : contract::kChannelConfigs) infos.push_back({c.inputs, c.outputs});
  return infos;
}
