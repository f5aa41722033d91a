// The channel configurations the product runs in, in the order the component lists them: mono and stereo,
// as many outputs as inputs.
#pragma once

#include <array>
#include <cstdint>

namespace contract {

struct ChannelConfig {
  int16_t inputs;
  int16_t outputs;
};

inline constexpr std::array<ChannelConfig, 2> kChannelConfigs{{{1, 1}, {2, 2}}};

}  // namespace contract
