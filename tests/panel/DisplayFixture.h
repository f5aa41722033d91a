// What the display tests share: a controller on a real instance with the panel's meters, the ICE
// palette, a fixed clock with the smoothing standing still (the panel's own), pictures drawn offscreen at
// backing scales 1 and 2, and probes of single pixels that name what they expect.
#pragma once

#include "DrawingCanvas.h"
#include "TestInstance.h"

#include <AudioUnitPanelInstance.h>
#include <DisplayDetail.h>
#include <PanelController.h>
#include <PanelShared.h>
#include <Parameters.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>
#include <AppKit/Graphics.h>
#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace display_test {

namespace sorvanta = oru::ui::sorvanta;
using appkit::Bitmap;
using appkit::Point;
using appkit::test::Canvas;
using Pixel = appkit::Bitmap::Pixel;

// The geometry the displays are drawn in, panel points.
inline constexpr double Lx = 26, Ly = 92, Lw = 412, Lh = 216;
inline constexpr double gx = Lx + 56, gy = Ly + 26, S = Lh - 48, gb = gy + S;  // transfer graph
inline constexpr double kSegTop = Ly + 30, kPitch = (Lh - 52) / 22;           // segment meters
inline constexpr double px = Lx + 10, py = Ly + 22, pw = Lw - 20, ph = Lh - 42, pb = py + ph;  // LEARN plot
inline constexpr double yc = py + ph / 2 + 14, amp = ph / 2 - 18;

// An arbitrary absolute time for the fixed clock, seconds.
inline constexpr double kNow = 1000;

// The palette the fixture's panel draws in: ICE.
inline const sorvanta::Palette kIce = sorvanta::paletteOf(1);

inline double graphX(double db) { return gx + (db + 48) * S / 48; }
inline double graphY(double db) { return gb - (std::clamp(db, -48.0, 0.0) + 48) * S / 48; }

// The point of an LED ring round c at position t (0..1) of its sweep, on the ring's centre line.
inline Point ringPoint(Point c, double t) {
  const double a = (t * 270 - 135) * std::numbers::pi / 180;
  return {c.x + 35 * std::sin(a), c.y - 35 * std::cos(a)};
}

// The pixel's colour (not premultiplied) within tolerance of rrggbb, with at least minAlpha. Over the
// transparent canvas a shape's edge pixels keep its colour, so this holds across anti-aliasing.
inline bool looksLike(const Pixel& p, int32_t rrggbb, int minAlpha = 150, int tolerance = 40) {
  const int r = (rrggbb >> 16) & 0xFF, g = (rrggbb >> 8) & 0xFF, b = rrggbb & 0xFF;
  return p.alpha >= minAlpha && std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance &&
         std::abs(p.blue - b) <= tolerance;
}

class DisplayTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    ASSERT_NE(instance.unit(), nullptr);
    pc = oru::ui::rack::makePanel(oru::ui::panelInstanceOf(instance.unit()), "displaytest", 330);
    ASSERT_TRUE(pc);
    sorvanta::applyTheme(*pc, 1);
    pc->meters = {{SorvantaParam::InL, -60},         {SorvantaParam::InR, -60},      {SorvantaParam::GainReduction, 0},
                  {SorvantaParam::OutPeak, -60},     {SorvantaParam::OutRms, -60},   {SorvantaParam::OutLufs, -60},
                  {SorvantaParam::AutoMakeup, 0},    {SorvantaParam::DetectorLevel, -60},
                  {SorvantaParam::MatchGain, 0}};
    sorvanta::detail::setLiveDisplayClock(*pc, kNow);
    holdSmoothing(-60, 0, false);
  }

  // Sets the smoothed values and the activity, with the previous draw at the fixed clock so that they
  // stay where they are.
  void holdSmoothing(float outRmsDb, float deficitDb, bool active) {
    sorvanta::detail::setLiveDisplayState(*pc, {active ? kNow : -10, active, kNow, outRmsDb, deficitDb});
  }

  void setMeter(AudioUnitParameterID id, float value) {
    for (auto& [meterId, meterValue] : pc->meters) {
      if (meterId == id) meterValue = value;
    }
  }

  // A fresh picture of draw() at the test's backing scale.
  std::unique_ptr<Canvas> picture(const std::function<void()>& draw) {
    auto canvas = std::make_unique<Canvas>(960, 330, GetParam());
    draw();
    return canvas;
  }
  std::unique_ptr<Canvas> dynamicLayer() {
    return picture([this] { sorvanta::drawDynamic(*pc); });
  }

  oru::test::TestInstance instance;
  std::unique_ptr<oru::ui::PanelController> pc;
};

}  // namespace display_test
