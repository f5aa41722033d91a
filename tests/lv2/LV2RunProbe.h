// What the LV2 run probe and its test agree on: how many runs it makes, in how many rounds, and the marker
// writes round each round. Each marker is a write of its text to /dev/null, which nothing else in the
// probe makes, so a trace shows it verbatim. Between rounds, outside the markers, the probe runs the main
// queue, so that every round asks for a deferred announcement afresh.
#pragma once

namespace oru::test {

inline constexpr unsigned kLV2ProbeRuns = 3000;
inline constexpr unsigned kLV2ProbeRounds = 6;
inline constexpr char kLV2ProbeBeginMarker[] = "oru-lv2-probe: rounds begin";
inline constexpr char kLV2ProbeEndMarker[] = "oru-lv2-probe: round ends";

}  // namespace oru::test
