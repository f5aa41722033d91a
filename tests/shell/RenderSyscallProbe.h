// What the system-call probe and its test agree on: how many render calls it makes, and the two marker
// writes, after the first of them and after the last. Each marker is a write of its text to /dev/null,
// which nothing else in the probe makes, so a trace shows it verbatim.
#pragma once

namespace oru::test {

inline constexpr unsigned kProbeRenderCalls = 10000;
inline constexpr char kProbeBeginMarker[] = "oru-probe: first call returned";
inline constexpr char kProbeEndMarker[] = "oru-probe: last call returned";

}  // namespace oru::test
