// The factory presets: each sets the parameters 0 .. 12 (THRESHOLD to AUTO GAIN) in ID order. Preset numbers
// are the list positions.
#pragma once

#include "Parameters.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace contract {

inline constexpr uint32_t kPresetValueCount = 13;

struct PresetRow {
  const char* name;                               // static UTF-8; the name hosts list
  std::array<float, kPresetValueCount> values;    // for the IDs 0, 1, ... 12
};

// clang-format off
inline constexpr std::array<PresetRow, 7> kPresets{{
  // THRESHOLD RATIO ATTACK RELEASE KNEE SC-HPF OUTPUT MIX AUTO-REL LOOK-AHEAD LINK M/S AUTO-GAIN
  {"Default",          {-20, 2,    10, 120, 8,  60,  0, 100, 1, 0, 1, 0, 0}},
  {"Master Gentle",    {-14, 1.5f, 30, 250, 12, 80,  0, 100, 1, 1, 1, 0, 0}},
  {"Mix Bus Glue",     {-20, 2,    10, 150, 6,  90,  0, 100, 1, 0, 1, 0, 0}},
  {"Transparent Peak", {-10, 4,    1,  80,  4,  40,  0, 100, 0, 1, 1, 0, 0}},
  {"Vocal Leveler",    {-24, 3,    5,  180, 10, 100, 0, 100, 1, 0, 0, 0, 0}},
  {"Wide Master M/S",  {-16, 1.8f, 20, 200, 10, 60,  0, 100, 1, 1, 0, 1, 0}},
  {"Parallel Clean",   {-30, 6,    3,  100, 6,  60,  0, 50,  1, 0, 1, 0, 0}},
}};
// clang-format on

static_assert(kPresetValueCount == Param::AutoGain + 1);
static_assert(std::string_view(kPresets[2].name) == "Mix Bus Glue");

namespace detail {
constexpr bool presetsWithinRanges() {
  for (const PresetRow& p : kPresets)
    for (uint32_t id = 0; id < kPresetValueCount; ++id)
      if (kParams[id].readOnly || kParams[id].notInPresets || limitTo(kParams[id], p.values[id]) != p.values[id])
        return false;
  return true;
}
}  // namespace detail
static_assert(detail::presetsWithinRanges(), "presets hold writable values within their ranges");
// The first preset is the defaults.
static_assert([] {
  for (uint32_t id = 0; id < kPresetValueCount; ++id)
    if (kPresets[0].values[id] != kParams[id].defaultValue) return false;
  return true;
}());

}  // namespace contract
