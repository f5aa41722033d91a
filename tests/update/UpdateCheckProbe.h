// What the update-check probe and its test agree on: the two marker writes round its call of check().
// Each is a write of its text to /dev/null, which nothing else in the probe makes, so a system-call trace
// shows both verbatim and what check() itself did lies between them.
#pragma once

namespace update_test {

inline constexpr char kProbeBeginMarker[] = "update-probe: check begins";
inline constexpr char kProbeEndMarker[] = "update-probe: check returned";

}  // namespace update_test
