// The product's parameter IDs (the row index in its parameter table) and its custom property.
#pragma once

#include "LearnBlock.h"

#include <ParamDef.h>

#include <vector>

struct SorvantaParam {
  enum : AudioUnitParameterID {
    Threshold = 0,
    Ratio = 1,
    Attack = 2,
    Release = 3,
    Knee = 4,
    ScHpf = 5,
    Output = 6,
    Mix = 7,
    AutoRelease = 8,
    LookAhead = 9,
    StereoLink = 10,
    MidSide = 11,
    AutoGain = 12,
    InL = 13,
    InR = 14,
    GainReduction = 15,
    OutPeak = 16,
    OutRms = 17,
    OutLufs = 18,
    OverL = 19,
    OverR = 20,
    AutoMakeup = 21,
    DetectorLevel = 22,
    MatchGain = 23,
    PeakCrest = 24,
    ReleasePeak = 25,
    Delta = 26,
    Color = 27,
    Learn = 28,
    LearnHit = 29,
    Count = 30,
  };
};

inline constexpr unsigned kLearnPropertyId = 64102;  // 0xFA66: the learn block, read-only, global
inline constexpr unsigned kSorvantaPresetCount = 7;
inline constexpr unsigned kSorvantaPresetValues = 13;  // each preset sets IDs 0 .. 12

// The definition tables, in ID and list order (built fresh for each instance, which takes them over).
std::vector<oru::ParamDef> sorvantaParamDefs();
std::vector<oru::PresetDef> sorvantaPresetDefs();
std::vector<AUChannelInfo> sorvantaChannelInfos();
