// The LV2 face of the product: its two plug-ins and their port layout. The plug-in binary, the program
// that writes the Turtle and the tests read these tables; the parameters themselves come from the contract.
//
// Port indices: 0 .. 29 are the parameters by ID (a control input per writable parameter, a control output
// per meter), then the enable input, the latency output, the audio inputs, the audio outputs and the panel's
// atom port pair (StatusAtoms.h).
#pragma once

#include <Channels.h>
#include <Parameters.h>

#include <array>
#include <cstdint>

namespace oru::lv2 {

inline constexpr uint32_t kEnablePort = contract::Param::Count;
inline constexpr uint32_t kLatencyPort = kEnablePort + 1;
inline constexpr uint32_t kFirstAudioPort = kLatencyPort + 1;
inline constexpr unsigned kMaxChannels = 2;

constexpr uint32_t audioInputPort(unsigned channel) { return kFirstAudioPort + channel; }
constexpr uint32_t audioOutputPort(unsigned channels, unsigned channel) {
  return kFirstAudioPort + channels + channel;
}
// The atom ports' indices are in StatusAtoms.h, with the conversation they carry.
inline constexpr uint32_t kAtomPortCount = 2;
constexpr uint32_t portCount(unsigned channels) { return kFirstAudioPort + 2 * channels + kAtomPortCount; }
inline constexpr uint32_t kMaxPortCount = portCount(kMaxChannels);

// One audio port per channel and direction. The symbols stay clear of the parameters' (OUTPUT is
// "output").
struct AudioPortName {
  const char* symbol;
  const char* name;
};

// One plug-in per channel configuration of the component, each under the product's base URI.
struct Edition {
  const char* fragment;    // the plug-in's URI is the base URI, '#' and this
  const char* nameSuffix;  // after the product's name
  unsigned channels;       // as many outputs as inputs
  std::array<AudioPortName, kMaxChannels> inputs;   // the first `channels` are used
  std::array<AudioPortName, kMaxChannels> outputs;
};

// The descriptor's index is the row's: stereo first, the product's main configuration.
inline constexpr std::array<Edition, 2> kEditions{{
    {"stereo", "", 2, {{{"audio_in_l", "Left In"}, {"audio_in_r", "Right In"}}},
     {{{"audio_out_l", "Left Out"}, {"audio_out_r", "Right Out"}}}},
    {"mono", " Mono", 1, {{{"audio_in", "In"}, {}}}, {{{"audio_out", "Out"}, {}}}},
}};

inline constexpr AudioPortName kEnablePortName{"enable", "Enable"};
inline constexpr AudioPortName kLatencyPortName{"latency", "Latency"};

namespace detail {
constexpr bool editionsAreChannelConfigs() {
  for (const Edition& e : kEditions) {
    bool found = false;
    for (const contract::ChannelConfig& c : contract::kChannelConfigs)
      found = found || (c.inputs == static_cast<int16_t>(e.channels) && c.outputs == c.inputs);
    if (!found || e.channels < 1 || e.channels > kMaxChannels) return false;
  }
  return kEditions.size() == contract::kChannelConfigs.size();
}
}  // namespace detail
static_assert(detail::editionsAreChannelConfigs(), "one plug-in per channel configuration of the component");

}  // namespace oru::lv2
