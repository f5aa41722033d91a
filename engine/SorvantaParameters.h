// The product's definition tables in the form the Audio Unit base takes them over, built from the product
// contract (contract/), which holds the parameter IDs, ranges, presets and the learn property.
#pragma once

#include <LearnBlock.h>
#include <Parameters.h>
#include <Presets.h>

#include <ParamDef.h>

#include <vector>

using contract::kLearnPropertyId;
inline constexpr unsigned kSorvantaPresetCount = contract::kPresets.size();
inline constexpr unsigned kSorvantaPresetValues = contract::kPresetValueCount;

// The definition tables, in ID and list order (built fresh for each instance, which takes them over).
std::vector<oru::ParamDef> sorvantaParamDefs();
std::vector<oru::PresetDef> sorvantaPresetDefs();
std::vector<AUChannelInfo> sorvantaChannelInfos();
