// Access to the live and LEARN displays' process-wide state for tests and benchmarks, which need
// deterministic pictures: the smoothing follows the wall clock and the capture view eases from frame to
// frame. Product code never calls these. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace oru::ui::sorvanta::detail {

// The live display's smoothing and activity state (LiveDisplay.cpp).
struct LiveDisplayState {
  double lastCompSeconds = -10;  // absolute time GAIN REDUCTION was last seen below -0.1 dB
  bool active = false;           // gain reduction seen within the last 2 s
  double lastDrawSeconds = 0;    // absolute time of the previous drawDynamic; 0 = none yet
  float outRmsDb = -60;          // smoothed OUT RMS
  float deficitDb = 0;           // smoothed loudness deficit (TO EVEN)
};
LiveDisplayState liveDisplayState();
void setLiveDisplayState(const LiveDisplayState& state);
// The state of a fresh process.
inline void resetLiveDisplayState() { setLiveDisplayState(LiveDisplayState{}); }

// Fixes the absolute time (CFAbsoluteTime seconds) drawDynamic reads; nothing = the real clock. With
// the clock fixed at lastDrawSeconds the smoothing stands still, and the chevrons keep their phase.
void setLiveDisplayClock(std::optional<double> seconds);

// The capture view's window (LearnDisplay.cpp).
struct LearnViewState {
  double spanSeconds = -1;    // time shown across the plot; < 0 = not yet snapped
  double centreSeconds = -1;  // time at the middle of the plot
  int32_t lastCapture = 0;    // hitCount the view last snapped to
};
LearnViewState learnViewState();
void setLearnViewState(const LearnViewState& state);
inline void resetLearnViewState() { setLearnViewState(LearnViewState{}); }

}  // namespace oru::ui::sorvanta::detail
