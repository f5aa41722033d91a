// The factory presets as LV2 presets: each plug-in lists all seven by name, each holds exactly the values
// the component's PresentPreset sets, and a host that applies one through lilv hears what the component
// plays after PresentPreset.
#include "ComponentReference.h"
#include "LV2Host.h"
#include "PortSymbol.h"
#include "Ports.h"
#include "URIs.h"

#include <Parameters.h>
#include <Presets.h>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace oru::test {
namespace {

using contract::Param;

// A preset's port values as a host reads them: the state lilv makes from the world, emitted port by port.
std::map<std::string, float> presetValues(unsigned preset) {
  LV2World& w = LV2World::get();
  const LilvNode* uri = w.uri(lv2::presetURI(preset));
  EXPECT_GE(lilv_world_load_resource(w.world(), uri), 0) << "the preset's file loads";
  LilvState* state = lilv_state_new_from_world(w.world(), w.map(), uri);
  std::map<std::string, float> values;
  if (state == nullptr) {
    ADD_FAILURE() << "no state for " << lv2::presetURI(preset);
    return values;
  }
  struct Sink {
    std::map<std::string, float>* values;
    LV2_URID floatType;
  } sink{&values, w.mapURI(LV2_ATOM__Float)};
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
        auto& s = *static_cast<Sink*>(data);
        ASSERT_EQ(type, s.floatType) << symbol;
        ASSERT_EQ(size, sizeof(float)) << symbol;
        float v = 0;
        std::memcpy(&v, value, sizeof v);
        (*s.values)[symbol] = v;
      },
      &sink);
  lilv_state_free(state);
  return values;
}

TEST(LV2PresetTest, EveryPluginListsTheFactoryPresetsByName) {
  LV2World& w = LV2World::get();
  std::set<std::string> expected;
  for (const contract::PresetRow& preset : contract::kPresets) expected.insert(preset.name);
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    LilvNodes* presets = lilv_plugin_get_related(w.plugin(edition), w.uri(LV2_PRESETS__Preset));
    std::set<std::string> names;
    LILV_FOREACH (nodes, i, presets) {
      LilvNode* label = lilv_world_get(w.world(), lilv_nodes_get(presets, i), w.uri(LILV_NS_RDFS "label"), nullptr);
      names.insert(label != nullptr ? lilv_node_as_string(label) : "");
      lilv_node_free(label);
    }
    EXPECT_EQ(lilv_nodes_size(presets), contract::kPresets.size());
    lilv_nodes_free(presets);
    EXPECT_EQ(names, expected) << lv2::kEditions[edition].fragment;
  }
}

// Each preset holds what PresentPreset sets on a component whose every writable parameter was moved off
// its default first: the values of the parameters it writes, and nothing else.
TEST(LV2PresetTest, PresetsHoldThePresentPresetValues) {
  for (unsigned k = 0; k < contract::kPresets.size(); ++k) {
    SCOPED_TRACE(contract::kPresets[k].name);
    ComponentReference component(48000, 2);
    for (uint32_t id = 0; id < Param::Count; ++id) {
      const contract::ParamRow& row = contract::row(id);
      if (!row.readOnly) component.set(id, row.defaultValue == row.maxValue ? row.minValue : row.maxValue);
    }
    std::map<uint32_t, float> moved;
    for (uint32_t id = 0; id < Param::Count; ++id) moved[id] = component.get(id);
    component.choosePreset(static_cast<SInt32>(k));

    std::map<std::string, float> expected;
    for (uint32_t id = 0; id < Param::Count; ++id) {
      if (component.get(id) != moved[id] || id < contract::kPresetValueCount)
        expected[lv2::portSymbol(contract::row(id).name)] = component.get(id);
    }
    EXPECT_EQ(presetValues(k), expected);
  }
}

// What a host does with a preset: lilv restores the state onto the instance through the port values.
TEST(LV2PresetTest, AppliedPresetSoundsAsThePresentPreset) {
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    const unsigned channels = lv2::kEditions[edition].channels;
    const Planar input = testAudio(channels, 12000);
    for (unsigned k = 0; k < contract::kPresets.size(); ++k) {
      SCOPED_TRACE(testing::Message() << lv2::kEditions[edition].fragment << ", " << contract::kPresets[k].name);
      ComponentReference reference(48000, channels);
      reference.choosePreset(static_cast<SInt32>(k));
      LV2Instance plugin(edition, 48000);
      ASSERT_TRUE(plugin.made());

      LV2World& w = LV2World::get();
      const LilvNode* uri = w.uri(lv2::presetURI(k));
      lilv_world_load_resource(w.world(), uri);
      LilvState* state = lilv_state_new_from_world(w.world(), w.map(), uri);
      ASSERT_NE(state, nullptr);
      struct Target {
        LV2Instance* plugin;
        const LilvPlugin* description;
      } target{&plugin, w.plugin(edition)};
      lilv_state_restore(
          state, plugin.get(),
          [](const char* symbol, void* data, const void* value, uint32_t, uint32_t) {
            auto& t = *static_cast<Target*>(data);
            LilvNode* name = lilv_new_string(LV2World::get().world(), symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(t.description, name);
            lilv_node_free(name);
            ASSERT_NE(port, nullptr) << symbol;
            std::memcpy(&t.plugin->control(lilv_port_get_index(t.description, port)), value, sizeof(float));
          },
          &target, 0, nullptr);
      lilv_state_free(state);

      const Planar expected = reference.render(input);
      const Planar output = plugin.process(input, 1000u);
      for (unsigned c = 0; c < channels; ++c)
        EXPECT_EQ(std::memcmp(output[c].data(), expected[c].data(), output[c].size() * sizeof(float)), 0)
            << "channel " << c;
    }
  }
}

}  // namespace
}  // namespace oru::test
