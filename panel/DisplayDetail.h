// Access to a panel's live and LEARN display state for tests and benchmarks, which need deterministic
// pictures: the smoothing follows the wall clock and the capture view eases from frame to frame. Each
// panel has its own (PanelState.h); these reach that of pc. Product code never calls these. Main thread
// only.
#pragma once

#include "PanelState.h"

#include <PanelController.h>

#include <optional>

namespace oru::ui::sorvanta::detail {

inline LiveDisplayState liveDisplayState(PanelController& pc) { return panelState(pc).live; }
inline void setLiveDisplayState(PanelController& pc, const LiveDisplayState& state) { panelState(pc).live = state; }
// The state of a panel that has not drawn yet.
inline void resetLiveDisplayState(PanelController& pc) { setLiveDisplayState(pc, LiveDisplayState{}); }

// Fixes the absolute time (CFAbsoluteTime seconds) drawDynamic reads for pc's panel; nothing = the real
// clock. With the clock fixed at lastDrawSeconds the smoothing stands still, and the chevrons keep their
// phase.
inline void setLiveDisplayClock(PanelController& pc, std::optional<double> seconds) {
  panelState(pc).fixedClock = seconds;
}

inline LearnViewState learnViewState(PanelController& pc) { return panelState(pc).learnView; }
inline void setLearnViewState(PanelController& pc, const LearnViewState& state) { panelState(pc).learnView = state; }
inline void resetLearnViewState(PanelController& pc) { setLearnViewState(pc, LearnViewState{}); }

}  // namespace oru::ui::sorvanta::detail
