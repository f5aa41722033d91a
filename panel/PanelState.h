// What the compressor panel keeps per panel: the palette it draws in and the COLOR it follows, the live
// display's smoothing and activity clock, and the LEARN display's copy of the learn block with its view
// window. Owned by the panel's controller (attached by buildSorvantaPanel), so the panels of two instances
// open at once never draw each other's colours or smooth each other's meters. Main thread only.
#pragma once

#include <PanelController.h>

#include <LearnBlock.h>

#include <cstdint>
#include <optional>

namespace oru::ui::sorvanta {

// The palette colours a panel draws its LCD in, 0xRRGGBB; set only by applyTheme.
struct Palette {
  int32_t LCD0, LCD1, SEG, GRID, CURVE, LABEL, VALUE, HOT, PUSH, EVENC;
};

// The live display's smoothing and activity state (LiveDisplay.cpp).
struct LiveDisplayState {
  double lastCompSeconds = -10;  // absolute time GAIN REDUCTION was last seen below -0.1 dB
  bool active = false;           // gain reduction seen within the last 2 s
  double lastDrawSeconds = 0;    // absolute time of the previous drawDynamic; 0 = none yet
  float outRmsDb = -60;          // smoothed OUT RMS
  float deficitDb = 0;           // smoothed loudness deficit (TO EVEN)
};

// The capture view's window (LearnDisplay.cpp).
struct LearnViewState {
  double spanSeconds = -1;    // time shown across the plot; < 0 = not yet snapped
  double centreSeconds = -1;  // time at the middle of the plot
  int32_t lastCapture = 0;    // hitCount the view last snapped to
};

struct PanelState final : PanelAttachment {
  Palette palette;                  // the ICE row until the first applyTheme
  int curColor = -1;                // the index last given to applyTheme; -1 before the first
  LiveDisplayState live;
  std::optional<double> fixedClock;  // tests: the absolute time drawDynamic reads; nothing = the real clock
  contract::LearnBlock learn{};     // the last fetched learn block
  LearnViewState learnView;

  PanelState();
};

// The state of pc's panel; attaches a fresh one (ICE palette, nothing drawn yet) to a controller that has
// none, or whose attachment is another product's. Owned by pc.
PanelState& panelState(PanelController& pc);

}  // namespace oru::ui::sorvanta
