// A host's automation, made up before it plays so that playing it allocates nothing: for every run, the
// control port values (some out of range, NaN or infinite), the enable port and the call length, plus
// whether the host disconnects the audio ports for that run, and what the panel asks over the atom ports
// (when the instance has them connected). AUTO GAIN keeps switching over a non-zero OUTPUT, so the lock
// keeps asking for its deferred announcement.
#pragma once

#include "LV2Host.h"
#include "Ports.h"

#include <Parameters.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace oru::test {

// What the panel asks before a run.
enum class PanelAsk : uint8_t { nothing, status, learn };

struct ScriptedRun {
  std::array<float, lv2::kEnablePort + 1> controls;  // the parameters by ID, then the enable port
  uint32_t frames;
  bool audioConnected;
  PanelAsk ask;
};

inline std::vector<ScriptedRun> makeRunScript(unsigned runs, uint32_t maxFrames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> length(0, maxFrames);
  constexpr float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -1e9f, 1e9f};
  std::vector<ScriptedRun> script(runs);
  for (unsigned k = 0; k < runs; ++k) {
    ScriptedRun& run = script[k];
    for (uint32_t id = 0; id < contract::Param::Count; ++id) {
      const contract::ParamRow& row = contract::row(id);
      const float u = unit(random);
      run.controls[id] = u < 0.05f ? kOdd[k % std::size(kOdd)] : row.minValue + u * (row.maxValue - row.minValue);
    }
    run.controls[contract::Param::Output] = 6.0f;
    run.controls[contract::Param::AutoGain] = static_cast<float>(k % 2);
    run.controls[lv2::kEnablePort] = k % 17 < 3 ? 0.0f : 1.0f;
    run.frames = k % 23 == 0 ? maxFrames : length(random);
    run.audioConnected = k % 31 != 5;
    run.ask = std::array{PanelAsk::nothing, PanelAsk::status, PanelAsk::learn, PanelAsk::learn}[k % 4];
  }
  return script;
}

// Plays one run of the script on the instance, with `input` and `output` (planar, at least run.frames
// long) as its audio. Allocates nothing.
inline void playRun(LV2Instance& plugin, const ScriptedRun& run, Planar& input, Planar& output) {
  for (uint32_t p = 0; p < run.controls.size(); ++p) plugin.control(p) = run.controls[p];
  for (unsigned c = 0; c < plugin.channels; ++c) {
    lilv_instance_connect_port(plugin.get(), lv2::audioInputPort(c), run.audioConnected ? input[c].data() : nullptr);
    lilv_instance_connect_port(plugin.get(), lv2::audioOutputPort(plugin.channels, c),
                               run.audioConnected ? output[c].data() : nullptr);
  }
  if (plugin.atomPortsConnected() && run.ask != PanelAsk::nothing) plugin.request(run.ask == PanelAsk::learn);
  plugin.run(run.frames);
}

}  // namespace oru::test
