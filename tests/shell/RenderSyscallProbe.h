// What the system-call probe and its test agree on: how many render calls it makes, in how many rounds,
// and the two marker writes round each round (the first round's after its first call). Each marker is a
// write of its text to /dev/null, which nothing else in the probe makes, so a trace shows it verbatim.
// Between rounds, outside the markers, the probe runs the main queue as the host's main thread would,
// so that every round asks for deferred announcements afresh.
#pragma once

namespace oru::test {

inline constexpr unsigned kProbeRenderCalls = 10000;
inline constexpr unsigned kProbeRounds = 10;
inline constexpr char kProbeBeginMarker[] = "oru-probe: first call returned";
inline constexpr char kProbeEndMarker[] = "oru-probe: last call returned";

}  // namespace oru::test
