// What an LV2 host's UI features say: the URID map, the window to embed into, how to tell it the UI's
// size and the user's hold on a control, and the display's scale. Instantiation, on the UI thread.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>

namespace oru::lv2 {

struct UiFeatures {
  const LV2_URID_Map* map = nullptr;     // null when not offered (or without a map function)
  std::optional<std::uint64_t> parent;   // the X window of ui:parent; nothing when not offered
  const LV2UI_Resize* resize = nullptr;  // null when not offered (or without its function)
  const LV2UI_Touch* touch = nullptr;    // likewise
  bool idleInterface = false;            // the host calls the UI's idle
  double scaleFactor = 1;                // ui:scaleFactor (pixels per point) from the options, else 1
};

// Reads features (may be null). Options are read through the map: without one, an option of another type
// than an atom Float or Double, or a scale that is not a positive finite number, counts as not given.
UiFeatures uiFeaturesFrom(const LV2_Feature* const* features) noexcept;

}  // namespace oru::lv2
