// The UI's features, found by URI in the host's list.
#include "UiFeatures.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>

namespace oru::lv2 {

namespace {

// Finds the first entry with this URI. The list ends with a null pointer, and a null list counts
// as empty.
const LV2_Feature* feature(const LV2_Feature* const* features, const char* uri) noexcept {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return *f;
  }
  return nullptr;
}

// Null means either that the feature is absent or that it came without data; where mere presence
// counts, use feature() instead.
const void* featureData(const LV2_Feature* const* features, const char* uri) noexcept {
  const LV2_Feature* f = feature(features, uri);
  return f != nullptr ? f->data : nullptr;
}

// A scale option's value, or nothing when it is not a positive finite Float or Double.
std::optional<double> scaleOf(const LV2_Options_Option& option, LV2_URID floatType, LV2_URID doubleType) noexcept {
  if (option.value == nullptr) return std::nullopt;
  double value = 0;
  // Type and size must both match before any bytes are read. The value is an untyped pointer, so
  // it is copied out rather than dereferenced as a float.
  if (option.type == floatType && option.size == sizeof(float)) {
    float v = 0;
    std::memcpy(&v, option.value, sizeof v);
    value = v;
  } else if (option.type == doubleType && option.size == sizeof(double)) {
    std::memcpy(&value, option.value, sizeof value);
  } else {
    return std::nullopt;
  }
  // Zero, negative numbers, infinities and NaN are refused, because sizes are later divided by the
  // scale; 1.5 passes.
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

UiFeatures uiFeaturesFrom(const LV2_Feature* const* features) noexcept {
  UiFeatures found;
  if (const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
      map != nullptr && map->map != nullptr) {
    // Kept only with its function present, so that users of found.map need to test just the one
    // pointer. The same goes for resize and touch below.
    found.map = map;
  }
  // The parent's data is the window ID itself, not a pointer to it; 0 names no window.
  if (const LV2_Feature* parent = feature(features, LV2_UI__parent);
      parent != nullptr && parent->data != nullptr) {
    found.parent = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent->data));
  }
  if (const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
      resize != nullptr && resize->ui_resize != nullptr) {
    found.resize = resize;
  }
  if (const auto* touch = static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch));
      touch != nullptr && touch->touch != nullptr) {
    found.touch = touch;
  }
  // Presence alone is the answer here; the feature's data is not looked at.
  found.idleInterface = feature(features, LV2_UI__idleInterface) != nullptr;

  const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
  // Option keys and types are URIDs, which cannot be compared with anything without the map.
  if (found.map == nullptr || options == nullptr) return found;
  const LV2_URID scaleKey = found.map->map(found.map->handle, LV2_UI__scaleFactor);
  const LV2_URID floatType = found.map->map(found.map->handle, LV2_ATOM__Float);
  const LV2_URID doubleType = found.map->map(found.map->handle, LV2_ATOM__Double);
  // The list ends with an option whose key is 0.
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE || o->key != scaleKey) continue;
    // An unusable value leaves the scale as it was, 1 at first. When several usable ones are
    // listed, the last wins.
    if (const std::optional<double> scale = scaleOf(*o, floatType, doubleType)) found.scaleFactor = *scale;
  }
  return found;
}

}  // namespace oru::lv2
