// The knob: where its pointer and scale marks land, and its caption and readout under drawControl.
#include "ControlRendering.h"
#include "PanelController.h"
#include "RenderingProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace oru::ui::test {
namespace {

constexpr appkit::Point kCentre{50, 45};
constexpr double kRadius = 21;

// The pointer runs from 0.5 to 0.93 of the cap radius (0.74 of the knob's): probe three points on it.
bool pointerAt(const Canvas& canvas, double angle, double radius = kRadius) {
  const double cap = 0.74 * radius;
  for (double f : {0.6, 0.72, 0.84}) {
    if (!reddish(canvas.at(polarPoint(kCentre, angle, f * cap)))) return false;
  }
  return true;
}

class KnobRendering : public RenderingTest {
 protected:
  void draw(float norm) {
    drawKnob(theme, kCentre, kRadius, norm, std::nullopt, 135, -1, 11, -1, -1, false);
  }
};

TEST_P(KnobRendering, PointerAngleFollowsTheNormalisedValueAndStopsAtTheEnds) {
  const struct {
    float norm;
    double angle;
  } cases[] = {
      {0.0f, -135}, {1.0f, 135}, {0.5f, 0}, {0.25f, -67.5}, {-0.5f, -135}, {1.7f, 135},
      {std::numeric_limits<float>::quiet_NaN(), -135},
  };
  for (const auto& c : cases) {
    Canvas canvas(100, 100, scale());
    draw(c.norm);
    EXPECT_TRUE(pointerAt(canvas, c.angle)) << "norm " << c.norm;
    EXPECT_FALSE(pointerAt(canvas, c.angle + 90)) << "norm " << c.norm;
    EXPECT_FALSE(pointerAt(canvas, c.angle - 90)) << "norm " << c.norm;
  }
}

TEST_P(KnobRendering, ElevenMarksSpanTheSweep) {
  Canvas canvas(100, 100, scale());
  draw(0.5f);
  const double middle = kRadius + 3 + 0.5 * std::max(0.16 * kRadius, 3.0);
  // A mark is one point wide, so at scale 1 it may cover half a pixel over the transparent ground.
  auto bluish = [](const Pixel& p) { return dominated(p, 2, 90, 100); };
  for (int k = 0; k < 11; ++k) {
    const double angle = -135 + 27.0 * k;
    EXPECT_TRUE(bluish(canvas.at(polarPoint(kCentre, angle, middle)))) << "mark at " << angle;
  }
  EXPECT_FALSE(bluish(canvas.at(polarPoint(kCentre, 180, middle))));
  EXPECT_FALSE(bluish(canvas.at(polarPoint(kCentre, -135 + 13.5, middle))));  // between two marks
}

TEST(KnobCaptionLayout, GivesTheWorkedSizes) {
  const struct {
    double radius, labelSize;
    KnobCaptionLayout want;
  } cases[] = {
      {21, 8, {8, 34.2, 0.8, 6.8, 43.2}},
      {19, 7.5, {7.5, 31.75, 0.8, 6.375, 40.25}},
      {21, 0, {8.5, 27 + 7.65, 0.8, 7.225, 27 + 7.65 + 9.5}},  // automatic size
      {30, 0, {11, 36 + 9.9, 1.6, 9.35, 36 + 9.9 + 12}},       // large knob
      {30, -2, {11, 36 + 9.9, 1.6, 9.35, 36 + 9.9 + 12}},
  };
  for (const auto& c : cases) {
    const KnobCaptionLayout got = knobCaptionLayout(c.radius, c.labelSize);
    SCOPED_TRACE(::testing::Message() << "radius " << c.radius << ", label size " << c.labelSize);
    EXPECT_NEAR(got.captionSize, c.want.captionSize, 1e-9);
    EXPECT_NEAR(got.captionOffset, c.want.captionOffset, 1e-9);
    EXPECT_NEAR(got.captionKern, c.want.captionKern, 1e-9);
    EXPECT_NEAR(got.readoutSize, c.want.readoutSize, 1e-9);
    EXPECT_NEAR(got.readoutOffset, c.want.readoutOffset, 1e-9);
  }
}

TEST(PolarPoint, MeasuresFromStraightUpClockwise) {
  const appkit::Point c{10, 20};
  const struct {
    double angle;
    appkit::Point want;
  } cases[] = {{0, {10, 15}}, {90, {15, 20}}, {180, {10, 25}}, {-90, {5, 20}}};
  for (const auto& k : cases) {
    const appkit::Point p = polarPoint(c, k.angle, 5);
    EXPECT_NEAR(p.x, k.want.x, 1e-12) << k.angle;
    EXPECT_NEAR(p.y, k.want.y, 1e-12) << k.angle;
  }
}

// drawControl with a controller that has no instance behind it, drawing with the test's theme.
class KnobControl : public RenderingTest {
 protected:
  void SetUp() override {
    RenderingTest::SetUp();
    panel.theme = theme;
  }
  Control knob(float minValue, float maxValue, float value) {
    Control c;
    c.kind = kKnob;
    c.x = kCentre.x;
    c.y = kCentre.y;
    c.size = kRadius;
    c.minValue = minValue;
    c.maxValue = maxValue;
    c.value = value;
    return c;
  }
  PanelController panel{nullptr, {100, 100}, "rendertest"};
};

TEST_P(KnobControl, PointsToTheEndsOfItsRangeAndBeyond) {
  const struct {
    float value;
    double angle;
  } cases[] = {{-24, -135}, {12, 135}, {-40, -135}, {30, 135}, {-6, 0}};
  for (const auto& c : cases) {
    Canvas canvas(100, 100, scale());
    panel.drawControl(knob(-24, 12, c.value));
    EXPECT_TRUE(pointerAt(canvas, c.angle)) << "value " << c.value;
  }
}

TEST_P(KnobControl, LogarithmicTaperPutsTheValueMidpointPastTheMiddle) {
  Control c = knob(20, 20000, 10010);
  c.logScale = true;
  {
    Canvas canvas(100, 100, scale());
    panel.drawControl(c);
    // ln(500.5) / ln(1000) = 0.9 of the sweep: 108 degrees.
    EXPECT_TRUE(pointerAt(canvas, 0.9 * 270 - 135));
    EXPECT_FALSE(pointerAt(canvas, 0));
  }
  c.logScale = false;
  Canvas canvas(100, 100, scale());
  panel.drawControl(c);
  EXPECT_TRUE(pointerAt(canvas, 0));
}

// Whether some pixel in the rows around y (points) is of the given kind of colour.
template <typename Kind>
bool inkInBand(const Canvas& canvas, double y, double halfHeight, Kind kind) {
  const int top = static_cast<int>((y - halfHeight) * canvas.scale);
  const int bottom = static_cast<int>((y + halfHeight) * canvas.scale);
  for (int py = top; py <= bottom; ++py) {
    for (int px = 0; px < canvas.bitmap.pixelsWide(); ++px) {
      if (kind(canvas.bitmap.pixelAt(px, py))) return true;
    }
  }
  return false;
}

bool silkInk(const Pixel& p) { return p.alpha > 150 && p.red > 200 && p.green > 200 && p.blue > 200; }
bool accentInk(const Pixel& p) { return p.alpha > 150 && p.red > 200 && p.green > 120 && p.blue < 80; }

TEST_P(KnobControl, CaptionAndReadoutGoWhereTheLayoutSaysInTheirColours) {
  Control c = knob(0, 1, 0.5f);
  c.labelSize = 8;
  const KnobCaptionLayout layout = knobCaptionLayout(c.size, c.labelSize);
  const double captionY = kCentre.y + layout.captionOffset;
  const double readoutY = kCentre.y + layout.readoutOffset;
  {
    Canvas canvas(100, 100, scale());
    panel.drawControl(c);  // no caption, no format
    EXPECT_FALSE(inkInBand(canvas, captionY, 3, silkInk));
    EXPECT_FALSE(inkInBand(canvas, readoutY, 3, accentInk));
  }
  c.label = "RATIO";
  c.format = [](float v) { return std::to_string(static_cast<int>(v * 10)) + ":1"; };
  Canvas canvas(100, 100, scale());
  panel.drawControl(c);
  EXPECT_TRUE(inkInBand(canvas, captionY, 3, silkInk));
  EXPECT_FALSE(inkInBand(canvas, captionY, 3, accentInk));
  EXPECT_TRUE(inkInBand(canvas, readoutY, 2.5, accentInk));
  EXPECT_FALSE(inkInBand(canvas, readoutY + 1, 1.5, silkInk));
}

// The largest difference of premultiplied channels between two drawings of the same size.
int largestDifference(const appkit::Bitmap& a, const appkit::Bitmap& b) {
  int largest = 0;
  for (int y = 0; y < a.pixelsHigh(); ++y) {
    for (int x = 0; x < a.pixelsWide(); ++x) {
      const Pixel p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      auto pre = [](int c, int alpha) { return (c * alpha + 127) / 255; };
      largest = std::max({largest, std::abs(p.alpha - q.alpha), std::abs(pre(p.red, p.alpha) - pre(q.red, q.alpha)),
                          std::abs(pre(p.green, p.alpha) - pre(q.green, q.alpha)),
                          std::abs(pre(p.blue, p.alpha) - pre(q.blue, q.alpha))});
    }
  }
  return largest;
}

// drawControl copies knob faces from a cache; that must look exactly like drawKnob, at any UI scale and
// position within a pixel, the first time and when the face comes from the cache.
TEST_P(KnobControl, DrawsLikeDrawKnobAtEveryUiScaleAndPixelPhase) {
  const struct {
    double uiScale, x, y, radius;
  } cases[] = {{1, 50, 45, 21},     {1, 50.3, 44.6, 21},     {1, 50.3, 44.6, 19},
               {1.25, 40.2, 38.9, 21}, {0.75, 61.5, 60.25, 19}, {2, 24.6, 23.3, 21}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "UI scale " << k.uiScale << " at (" << k.x << ", " << k.y << ")");
    Control c = knob(0, 1, 0.3f);
    c.x = k.x;
    c.y = k.y;
    c.size = k.radius;
    panel.scale = k.uiScale;
    Canvas direct(100, 100, scale());
    direct.context->scale(k.uiScale, k.uiScale);
    drawKnob(theme, {k.x, k.y}, k.radius, 0.3f, std::nullopt, 135, -1, 11, -1, -1, false);
    for (int pass = 0; pass < 2; ++pass) {
      Canvas cached(100, 100, scale());
      cached.context->scale(k.uiScale, k.uiScale);
      panel.drawControl(c);
      EXPECT_LE(largestDifference(direct.bitmap, cached.bitmap), 2) << "pass " << pass;
    }
  }
}

// Two panels with different themes draw the same knob in turn: each gets its own marks and pointer, the
// face cache (shared by every panel) keeping one face per mark colour.
TEST_P(KnobControl, PanelsWithOtherThemesDrawTheirOwnColoursFromTheSharedFaceCache) {
  PanelController other{nullptr, {100, 100}, "rendertest"};
  other.theme = theme;
  other.theme.tick = kMark;  // red marks
  other.theme.knobMark = kTick;  // a blue pointer
  const double middle = kRadius + 3 + 0.5 * std::max(0.16 * kRadius, 3.0);
  const appkit::Point mark = polarPoint(kCentre, -135, middle);
  const auto markColour = [](const Pixel& p, int channel) { return dominated(p, channel, 90, 100); };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    {
      Canvas canvas(100, 100, scale());
      panel.drawControl(knob(0, 1, 0.5f));
      EXPECT_TRUE(markColour(canvas.at(mark), 2)) << canvas.at(mark);
      EXPECT_TRUE(pointerAt(canvas, 0)) << "red pointer";
    }
    Canvas canvas(100, 100, scale());
    other.drawControl(knob(0, 1, 0.5f));
    EXPECT_TRUE(markColour(canvas.at(mark), 0)) << canvas.at(mark);
    EXPECT_FALSE(pointerAt(canvas, 0)) << "its pointer is blue";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, KnobRendering, ::testing::Values(1.0, 2.0));
INSTANTIATE_TEST_SUITE_P(Scales, KnobControl, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace oru::ui::test
