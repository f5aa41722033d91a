// What the host's features say: its URID map and its blocks. Instantiation thread.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

namespace oru::lv2 {

// Frames per render call of the component when the host names no block length.
inline constexpr unsigned kDefaultBlockFrames = 4096;

// The host's maximum block length (buf-size), else its nominal block length, else kDefaultBlockFrames.
// Options are read through the host's URID map: without one, an option of another type than a 32- or
// 64-bit integer, or a length below 1, counts as not given. features may be null.
unsigned blockFramesFrom(const LV2_Feature* const* features) noexcept;

// The host's URID map, or null when it offers none (or one without a map function). features may be null.
const LV2_URID_Map* uridMapFrom(const LV2_Feature* const* features) noexcept;

}  // namespace oru::lv2
