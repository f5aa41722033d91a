// The product's parameters, factory presets and channel configurations.
#include "SorvantaParameters.h"

#include <array>
#include <iterator>

namespace {

using oru::ParamDef;

constexpr AudioUnitParameterUnit kGeneric = kAudioUnitParameterUnit_Generic;
constexpr AudioUnitParameterUnit kIndexed = kAudioUnitParameterUnit_Indexed;
constexpr AudioUnitParameterUnit kPercent = kAudioUnitParameterUnit_Percent;
constexpr AudioUnitParameterUnit kHertz = kAudioUnitParameterUnit_Hertz;
constexpr AudioUnitParameterUnit kDecibels = kAudioUnitParameterUnit_Decibels;
constexpr AudioUnitParameterUnit kMs = kAudioUnitParameterUnit_Milliseconds;
constexpr AudioUnitParameterUnit kRatio = kAudioUnitParameterUnit_Ratio;

struct Row {
  const char* name;
  float minValue, maxValue, defaultValue;
  AudioUnitParameterUnit unit;
  const std::vector<const char*>* strings;  // names of the values 0, 1, ...
  bool readOnly;
  bool notInPresets;
};

const std::vector<const char*> kNoStrings;
const std::vector<const char*> kOffOnStrings{"Off", "On"};
const std::vector<const char*> kColorStrings{"Amber", "Ice", "Green", "Red"};
const auto* const None = &kNoStrings;
const auto* const OffOn = &kOffOnStrings;
const auto* const Colors = &kColorStrings;

//                name              min    max     default unit     strings  readOnly notInPresets
const Row kRows[] = {
    {"THRESHOLD",       -48,   0,      -20,    kDecibels, None,   false, false},
    {"RATIO",           1,     20,     2,      kRatio,    None,   false, false},
    {"ATTACK",          0.1f,  100,    10,     kMs,       None,   false, false},
    {"RELEASE",         10,    2000,   120,    kMs,       None,   false, false},
    {"KNEE",            0,     24,     8,      kDecibels, None,   false, false},
    {"SC HPF",          20,    500,    60,     kHertz,    None,   false, false},
    {"OUTPUT",          -12,   12,     0,      kDecibels, None,   false, false},
    {"MIX",             0,     100,    100,    kPercent,  None,   false, false},
    {"AUTO RELEASE",    0,     1,      1,      kIndexed,  OffOn,  false, false},
    {"LOOK-AHEAD",      0,     1,      0,      kIndexed,  OffOn,  false, false},
    {"STEREO LINK",     0,     1,      1,      kIndexed,  OffOn,  false, false},
    {"MID / SIDE",      0,     1,      0,      kIndexed,  OffOn,  false, false},
    {"AUTO GAIN",       0,     1,      0,      kIndexed,  OffOn,  false, false},
    {"IN L",            -60,   6,      -60,    kDecibels, None,   true,  false},
    {"IN R",            -60,   6,      -60,    kDecibels, None,   true,  false},
    {"GAIN REDUCTION",  -40,   0,      0,      kDecibels, None,   true,  false},
    {"OUT PEAK",        -60,   6,      -60,    kDecibels, None,   true,  false},
    {"OUT RMS",         -60,   6,      -60,    kDecibels, None,   true,  false},
    {"OUT LUFS",        -60,   6,      -60,    kGeneric,  None,   true,  false},
    {"OVER L",          0,     1,      0,      kGeneric,  None,   true,  false},
    {"OVER R",          0,     1,      0,      kGeneric,  None,   true,  false},
    {"AUTO MAKEUP",     -40,   40,     0,      kDecibels, None,   true,  false},
    {"DETECTOR LEVEL",  -60,   0,      -60,    kDecibels, None,   true,  false},
    {"MATCH GAIN",      -12,   12,     0,      kDecibels, None,   true,  false},
    {"PEAK CREST",      -3,    12,     3.2f,   kDecibels, None,   false, false},
    {"RELEASE PEAK",    10,    2000,   83,     kMs,       None,   false, false},
    {"DELTA",           0,     1,      0,      kIndexed,  OffOn,  false, false},
    {"COLOR",           0,     3,      1,      kIndexed,  Colors, false, true},
    {"LEARN",           0,     1,      0,      kIndexed,  OffOn,  false, true},
    {"LEARN HIT",       0,     100000, 0,      kGeneric,  None,   false, true},
};
static_assert(std::size(kRows) == SorvantaParam::Count);

struct Preset {
  const char* name;
  std::array<float, kSorvantaPresetValues> values;
};

// THRESHOLD RATIO ATTACK RELEASE KNEE SC-HPF OUTPUT MIX AUTO-REL LOOK-AHEAD LINK M/S AUTO-GAIN
const Preset kPresets[] = {
    {"Default",          {-20, 2,    10, 120, 8,  60,  0, 100, 1, 0, 1, 0, 0}},
    {"Master Gentle",    {-14, 1.5f, 30, 250, 12, 80,  0, 100, 1, 1, 1, 0, 0}},
    {"Mix Bus Glue",     {-20, 2,    10, 150, 6,  90,  0, 100, 1, 0, 1, 0, 0}},
    {"Transparent Peak", {-10, 4,    1,  80,  4,  40,  0, 100, 0, 1, 1, 0, 0}},
    {"Vocal Leveler",    {-24, 3,    5,  180, 10, 100, 0, 100, 1, 0, 0, 0, 0}},
    {"Wide Master M/S",  {-16, 1.8f, 20, 200, 10, 60,  0, 100, 1, 1, 0, 1, 0}},
    {"Parallel Clean",   {-30, 6,    3,  100, 6,  60,  0, 50,  1, 0, 1, 0, 0}},
};
static_assert(std::size(kPresets) == kSorvantaPresetCount);

const AUChannelInfo kChannelInfos[] = {{1, 1}, {2, 2}};
static_assert(std::size(kChannelInfos) == 2);

}  // namespace

std::vector<oru::ParamDef> sorvantaParamDefs() {
  std::vector<ParamDef> defs;
  defs.reserve(std::size(kRows));
  for (const Row& r : kRows) {
    defs.push_back(ParamDef{r.name, r.minValue, r.maxValue, r.defaultValue, r.unit, *r.strings,
                            r.readOnly, nullptr, r.notInPresets, false});
  }
  return defs;
}

std::vector<oru::PresetDef> sorvantaPresetDefs() {
  std::vector<oru::PresetDef> presets;
  for (const Preset& p : kPresets) presets.push_back({p.name, {p.values.begin(), p.values.end()}});
  return presets;
}

std::vector<AUChannelInfo> sorvantaChannelInfos() {
  return {std::begin(kChannelInfos), std::end(kChannelInfos)};
}
