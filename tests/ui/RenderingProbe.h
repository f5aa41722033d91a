// What the rendering tests share: a fixture with a known theme, run at backing scales 1 and 2, and colour
// tests on probed pixels that tolerate anti-aliased edges.
#pragma once

#include "DrawingCanvas.h"
#include "DrawHelpers.h"
#include "Theme.h"

#include <AppKit/Bitmap.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace oru::ui::test {

using appkit::test::Canvas;
using Pixel = appkit::Bitmap::Pixel;

// Distinct colours for each role, so a probe tells which part of a control it hit.
constexpr int32_t kSilk = 0xFFFFFF;
constexpr int32_t kAccent = 0xFFC000;   // readout
constexpr int32_t kAccent2 = 0x00FF00;  // lit lens and lit radio item
constexpr int32_t kMark = 0xFF0000;     // knob pointer
constexpr int32_t kTick = 0x0000FF;     // knob scale
constexpr int32_t kCap = 0x808080;      // flat LED and radio caps

class RenderingTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    theme.silk = kSilk;
    theme.accent = kAccent;
    theme.accent2 = kAccent2;
    theme.knobMark = kMark;
    theme.tick = kTick;
    theme.capLight = kCap;
    theme.capDark = kCap;
    theme.radioText = -1;
    theme.fontName = "DejaVuSans";
    theme.boldFontName = "DejaVuSans-Bold";
  }
  void TearDown() override { ledBorderColor() = -1; }
  double scale() const { return GetParam(); }

  Theme theme;  // what the test draws with; a fixture's controller gets a copy
};

// Channel c dominates the other two by margin (0 red, 1 green, 2 blue) in a pixel at least minAlpha
// opaque; for probes on thin strokes.
inline bool dominated(const Pixel& p, int c, int margin = 90, int minAlpha = 200) {
  const int v[3] = {p.red, p.green, p.blue};
  return p.alpha >= minAlpha && v[c] - std::max(v[(c + 1) % 3], v[(c + 2) % 3]) >= margin;
}
inline bool reddish(const Pixel& p) { return dominated(p, 0); }
inline bool greenish(const Pixel& p, int margin = 60) { return dominated(p, 1, margin); }
inline bool bluish(const Pixel& p) { return dominated(p, 2); }

}  // namespace oru::ui::test
