// The host's URID map and the block length from the buf-size options, read through it.
#include "HostOptions.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace oru::lv2 {

namespace {

// Walks the array up to its null terminator and returns the data of the first feature whose URI
// matches as text. Null means the feature is absent or carries no data; callers treat both alike.
const void* featureData(const LV2_Feature* const* features, const char* uri) noexcept {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

// A positive integer option's value in frames, or 0.
unsigned framesOf(const LV2_Options_Option& option, LV2_URID intType, LV2_URID longType) noexcept {
  if (option.value == nullptr) return 0;
  int64_t value = 0;
  // Type and size must both agree before any byte is copied, so the copy stays within the size the
  // option declares; any other pairing leaves value at 0, which reads as not given.
  if (option.type == intType && option.size == sizeof(int32_t)) {
    int32_t v = 0;
    std::memcpy(&v, option.value, sizeof v);
    value = v;
  } else if (option.type == longType && option.size == sizeof(int64_t)) {
    std::memcpy(&value, option.value, sizeof value);
  }
  if (value < 1) return 0;
  // Clamped because a bare cast would wrap: with a 32-bit unsigned, a Long of 4294967296 would
  // become 0.
  return value > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                      : static_cast<unsigned>(value);
}

}  // namespace

const LV2_URID_Map* uridMapFrom(const LV2_Feature* const* features) noexcept {
  const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
  return map != nullptr && map->map != nullptr ? map : nullptr;
}

unsigned blockFramesFrom(const LV2_Feature* const* features) noexcept {
  const LV2_URID_Map* map = uridMapFrom(features);
  const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
  // Option keys and types are URIDs, which mean nothing without the map that issued them.
  if (map == nullptr || options == nullptr) return kDefaultBlockFrames;

  const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);
  unsigned maxFrames = 0;
  unsigned nominalFrames = 0;
  // The list ends with an option whose key is 0.
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE) continue;
    // A repeated key overwrites the earlier value, even with 0 when the later one is unusable.
    if (o->key == maxKey) maxFrames = framesOf(*o, intType, longType);
    if (o->key == nominalKey) nominalFrames = framesOf(*o, intType, longType);
  }
  // Chosen after the loop, so the options' order doesn't matter: maximum -1 with nominal 512 gives
  // 512.
  if (maxFrames > 0) return maxFrames;
  return nominalFrames > 0 ? nominalFrames : kDefaultBlockFrames;
}

}  // namespace oru::lv2
