// A host in miniature on lilv, as the LV2 tests and the system-call probe drive the bundle: one world that
// has loaded the built bundle (and nothing else), a URID map, and instances with a buffer for every port,
// run over planar audio in calls of chosen lengths; on request the panel's atom port pair too, with the
// panel's requests forged into the control sequence and the notify buffer made ready before every run, as
// LV2 asks of a host. The host's main thread owns it all; run happens on it.
#pragma once

#include "Ports.h"
#include "StatusAtoms.h"
#include "URIs.h"

#include "HostRender.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace oru::test {

using Planar = std::vector<std::vector<float>>;

// The generated test signal (HostRender.h), channels by frames, from frame `from` on.
inline Planar testAudio(unsigned channels, std::size_t frames, std::uint64_t from = 0) {
  Planar audio(channels, std::vector<float>(frames));
  for (unsigned c = 0; c < channels; ++c)
    for (std::size_t n = 0; n < frames; ++n) audio[c][n] = testSignal(c, from + n);
  return audio;
}

// The process's one world, with the bundle at ORU_LV2_BUNDLE loaded.
class LV2World {
 public:
  static LV2World& get() {
    static LV2World* world = new LV2World;  // lives as long as the process: instances may outlast tests
    return *world;
  }

  LilvWorld* world() const noexcept { return lilv; }
  // The plug-in of kEditions[edition], or null when the bundle lacks it.
  const LilvPlugin* plugin(unsigned edition) const {
    const LilvPlugins* plugins = lilv_world_get_all_plugins(lilv);
    LilvNode* uri = lilv_new_uri(lilv, lv2::pluginURI(edition).c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(plugins, uri);
    lilv_node_free(uri);
    return found;
  }

  // The node of a URI, made once and owned by the world object.
  const LilvNode* uri(const std::string& text) {
    auto found = nodes.find(text);
    if (found == nodes.end())
      found = nodes.emplace(text, std::unique_ptr<LilvNode, void (*)(LilvNode*)>(lilv_new_uri(lilv, text.c_str()),
                                                                               &lilv_node_free)).first;
    return found->second.get();
  }

  LV2_URID_Map* map() noexcept { return &uridMap; }
  LV2_URID mapURI(const char* uri) { return mapUri(this, uri); }

 private:
  LV2World() : lilv(lilv_world_new()) {
    LilvNode* bundle = lilv_new_file_uri(lilv, nullptr, ORU_LV2_BUNDLE);
    lilv_world_load_bundle(lilv, bundle);
    lilv_node_free(bundle);
  }
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<LV2World*>(handle)->mapped;
    for (std::size_t i = 0; i < uris.size(); ++i)
      if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }

  LilvWorld* lilv;
  std::map<std::string, std::unique_ptr<LilvNode, void (*)(LilvNode*)>> nodes;
  std::vector<std::string> mapped;
  LV2_URID_Map uridMap{this, &LV2World::mapUri};
};

// What the host offers an instance: nothing at all (a null feature list), the URID map alone, the map
// with a maximum block length in the options, or a list of the test's own.
struct HostFeatures {
  bool none = false;
  std::optional<std::vector<const LV2_Feature*>> exactly;  // without its null end
  std::optional<int32_t> maxBlockLength;
  std::optional<int32_t> nominalBlockLength;
  const char* blockLengthType = LV2_ATOM__Int;  // the options' type as the host declares it

  static HostFeatures nothing() {
    HostFeatures features;
    features.none = true;
    return features;
  }
  static HostFeatures only(std::vector<const LV2_Feature*> features) {
    HostFeatures offered;
    offered.exactly = std::move(features);
    return offered;
  }
  static HostFeatures blockLengths(std::optional<int32_t> max, std::optional<int32_t> nominal = {},
                                   const char* type = LV2_ATOM__Int) {
    HostFeatures features;
    features.maxBlockLength = max;
    features.nominalBlockLength = nominal;
    features.blockLengthType = type;
    return features;
  }
};

// One instance with a value for every control port (its default to begin with) and audio buffers the
// runs fill.
class LV2Instance {
 public:
  LV2Instance(unsigned editionIndex, double sampleRate, HostFeatures offered = {})
      : edition(editionIndex), channels(lv2::kEditions[editionIndex].channels) {
    LV2World& w = LV2World::get();
    const LilvPlugin* plugin = w.plugin(edition);
    if (plugin == nullptr) return;
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    controls.assign(count, 0.0f);
    std::vector<float> defaults(count, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (uint32_t p = 0; p < count; ++p) controls[p] = defaults[p] == defaults[p] ? defaults[p] : 0.0f;

    const LV2_URID type = w.mapURI(offered.blockLengthType);
    std::size_t given = 0;
    for (const auto& [key, value] : {std::pair{LV2_BUF_SIZE__maxBlockLength, offered.maxBlockLength},
                                     std::pair{LV2_BUF_SIZE__nominalBlockLength, offered.nominalBlockLength}}) {
      if (!value) continue;
      blockLengths[given] = *value;
      options[given] = {LV2_OPTIONS_INSTANCE, 0, w.mapURI(key), sizeof(int32_t), type, &blockLengths[given]};
      ++given;
    }
    mapFeature = {LV2_URID__map, w.map()};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    featureList = {&mapFeature, given > 0 ? &optionsFeature : nullptr, nullptr};
    if (offered.exactly) {
      featureList = *offered.exactly;
      featureList.push_back(nullptr);
    }
    instance = lilv_plugin_instantiate(plugin, sampleRate, offered.none ? nullptr : featureList.data());
    if (instance == nullptr) return;
    for (uint32_t p = 0; p < lv2::kFirstAudioPort; ++p) lilv_instance_connect_port(instance, p, &controls[p]);
    lilv_instance_activate(instance);
  }
  ~LV2Instance() {
    if (instance != nullptr) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
  }
  LV2Instance(const LV2Instance&) = delete;
  LV2Instance& operator=(const LV2Instance&) = delete;

  bool made() const noexcept { return instance != nullptr; }
  LilvInstance* get() noexcept { return instance; }
  float& control(uint32_t port) { return controls.at(port); }

  // Connects the panel's atom ports: an empty control sequence, and a notify buffer of notifyCapacity bytes
  // (its atom header included) with kAtomGuardBytes of guard after it.
  void connectAtomPorts(uint32_t notifyCapacity = lv2::kNotifyMinimumSize) {
    LV2World& w = LV2World::get();
    lv2_atom_forge_init(&forge, w.map());
    controlBuffer.assign(kControlCapacity / 8, 0);
    notifyBuffer.assign((notifyCapacity + kAtomGuardBytes + 7) / 8, 0);
    capacity = notifyCapacity;
    requestType = w.mapURI(lv2::statusURI(lv2::kRequestType).c_str());
    wantsLearnKey = w.mapURI(lv2::statusURI(lv2::kWantsLearn).c_str());
    chunkType = w.mapURI(LV2_ATOM__Chunk);
    clearControl();
    prepareNotify();
    lilv_instance_connect_port(instance, lv2::controlAtomPort(channels), controlBuffer.data());
    lilv_instance_connect_port(instance, lv2::notifyAtomPort(channels), notifyBuffer.data());
  }
  bool atomPortsConnected() const noexcept { return !controlBuffer.empty(); }
  // A request from the panel for the next run, with or without the learn block.
  void request(bool wantsLearn) {
    lv2_atom_forge_frame_time(&forge, 0);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, requestType);
    lv2_atom_forge_key(&forge, wantsLearnKey);
    lv2_atom_forge_bool(&forge, wantsLearn);
    lv2_atom_forge_pop(&forge, &object);
  }
  // The control sequence's buffer, kControlCapacity bytes, for a test that writes its own atoms.
  std::span<unsigned char> controlBytes() {
    return {reinterpret_cast<unsigned char*>(controlBuffer.data()), controlBuffer.size() * 8};
  }
  // The notify buffer after the last run, guard included.
  std::span<const unsigned char> notifyBytes() const {
    return {reinterpret_cast<const unsigned char*>(notifyBuffer.data()), capacity + kAtomGuardBytes};
  }
  const LV2_Atom_Sequence* notify() const { return reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data()); }

  // One run as a host makes it: the notify buffer set to a Chunk of its capacity first, the control
  // sequence emptied after. Allocates nothing.
  void run(uint32_t frames) {
    if (atomPortsConnected()) prepareNotify();
    lilv_instance_run(instance, frames);
    if (atomPortsConnected()) clearControl();
  }

  // Runs `input` (planar, channels lists of equal length) through the instance in calls of the given
  // lengths, cycling through them, and returns what came out. Controls are as set before the call.
  Planar process(const Planar& input, std::span<const uint32_t> lengths) {
    const std::size_t frames = input.at(0).size();
    Planar output(channels, std::vector<float>(frames, 0.0f));
    std::size_t done = 0;
    for (std::size_t k = 0; done < frames; ++k) {
      const auto n = static_cast<uint32_t>(std::min<std::size_t>(lengths[k % lengths.size()], frames - done));
      for (unsigned c = 0; c < channels; ++c) {
        lilv_instance_connect_port(instance, lv2::audioInputPort(c), const_cast<float*>(input[c].data()) + done);
        lilv_instance_connect_port(instance, lv2::audioOutputPort(channels, c), output[c].data() + done);
      }
      run(n);
      done += n;
    }
    return output;
  }
  Planar process(const Planar& input, uint32_t length) { return process(input, std::span<const uint32_t>(&length, 1)); }

  const unsigned edition;
  const unsigned channels;

  static constexpr uint32_t kControlCapacity = 4096;
  static constexpr uint32_t kAtomGuardBytes = 64;
  static constexpr unsigned char kGuardByte = 0xA5;

 private:
  void clearControl() {
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlBuffer.data()), kControlCapacity);
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  }
  // A Chunk of the capacity, and the rest of the buffer (the body and the guard) filled with the guard byte,
  // so that any byte the plug-in leaves or writes beyond its room shows.
  void prepareNotify() {
    auto* bytes = reinterpret_cast<unsigned char*>(notifyBuffer.data());
    std::fill(bytes + sizeof(LV2_Atom), bytes + notifyBuffer.size() * 8, kGuardByte);
    const LV2_Atom chunk{capacity, chunkType};
    std::memcpy(bytes, &chunk, sizeof chunk);
  }

  LilvInstance* instance = nullptr;
  std::vector<float> controls;
  std::array<int32_t, 2> blockLengths{};
  std::array<LV2_Options_Option, 3> options{};  // the last one ends the list
  LV2_Feature mapFeature{};
  LV2_Feature optionsFeature{};
  std::vector<const LV2_Feature*> featureList;

  std::vector<uint64_t> controlBuffer;  // atoms are 64-bit aligned
  std::vector<uint64_t> notifyBuffer;
  uint32_t capacity = 0;
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame sequence{};
  LV2_URID requestType = 0;
  LV2_URID wantsLearnKey = 0;
  LV2_URID chunkType = 0;
};

}  // namespace oru::test
