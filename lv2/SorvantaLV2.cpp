// The product's LV2 plug-ins: one descriptor per edition (stereo, mono), each instance a Sorvanta opened
// through the factory record the component exports. Every entry is a small trampoline that checks the
// handle; nothing throws across it. The binary exports lv2_descriptor alone. The panel's atom ports speak
// in the host's URIDs: a host without a URID map (lv2apply offers no features at all) gets a plug-in whose
// atom ports are inert.
#include "HostOptions.h"
#include "PanelAtoms.h"
#include "PluginInstance.h"
#include "Ports.h"
#include "URIs.h"

#include "Sorvanta.h"

#include <ComponentDispatch.h>

#include <lv2/core/lv2.h>

#include <array>
#include <optional>
#include <string>

namespace {

using oru::lv2::kEditions;
using oru::lv2::PluginInstance;

AudioComponentPlugInInterface* sorvantaFactory(const AudioComponentDescription* description) {
  return oru::componentFactory<Sorvanta>(description);
}

PluginInstance* instanceOf(LV2_Handle handle) noexcept { return static_cast<PluginInstance*>(handle); }

template <unsigned Edition>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
  try {
    const LV2_URID_Map* map = oru::lv2::uridMapFrom(features);
    const std::optional<oru::lv2::StatusURIDs> urids =
        map != nullptr ? oru::lv2::mapStatusURIDs(*map) : std::optional<oru::lv2::StatusURIDs>();
    return PluginInstance::create(&sorvantaFactory, kEditions[Edition].channels, sampleRate,
                                  oru::lv2::blockFramesFrom(features), urids.value_or(oru::lv2::StatusURIDs{}));
  } catch (...) {
    return nullptr;
  }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  if (PluginInstance* instance = instanceOf(handle)) instance->connect(port, data);
}

void activate(LV2_Handle handle) {
  if (PluginInstance* instance = instanceOf(handle)) instance->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
  if (PluginInstance* instance = instanceOf(handle)) instance->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

const void* extensionData(const char*) { return nullptr; }

template <unsigned Edition>
LV2_Descriptor descriptor(const std::string& uri) {
  return {uri.c_str(), &instantiate<Edition>, &connectPort, &activate, &run, &deactivate, &cleanup, &extensionData};
}

struct Descriptors {
  std::array<std::string, 2> uris{oru::lv2::pluginURI(0), oru::lv2::pluginURI(1)};
  std::array<LV2_Descriptor, 2> entries{descriptor<0>(uris[0]), descriptor<1>(uris[1])};
};
static_assert(kEditions.size() == 2);

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  try {
    static const Descriptors descriptors;
    return index < descriptors.entries.size() ? &descriptors.entries[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}
