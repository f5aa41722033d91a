// The live display on a real instance: the segment meters, the transfer curve and its level dot, the
// TO EVEN overlay with its chevrons, the two LED rings and the LEARN branch, probed at known points of
// pictures drawn at backing scales 1 and 2; and the time-based smoothing and activity behind them.
#include "DisplayFixture.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace display_test {
namespace {

// The centre of segment i (0 at the top) of a meter column starting at x, w wide.
Point segment(double x, double w, int i) { return {x + w / 2, kSegTop + i * kPitch + 1 + (kPitch - 1.5) / 2}; }

bool lit(const Pixel& p) { return looksLike(p, kIce.SEG, 200); }
bool unlit(const Pixel& p) { return p.alpha >= 15 && p.alpha <= 50; }  // SEG at alpha 0.12
bool faintInk(const Pixel& p) { return looksLike(p, 0x23262b, 30) && p.alpha <= 60; }
// On the 1.8-point curve: a probe on its centre line is at least partly covered.
bool onCurve(const Pixel& p) { return looksLike(p, kIce.CURVE, 100); }

using LiveDisplayTest = DisplayTest;

TEST_P(LiveDisplayTest, InputMeterFillsFromTheBottomWithoutRounding) {
  struct Case {
    float inL, inR;
    int litL, litR;  // segments lit, counted from the bottom
  };
  // -47 dB is 0.46 of a segment: the bottom one lights, as the lit amount is not rounded.
  for (const Case& c : std::vector<Case>{{-48, -24, 0, 11}, {0, -70, 22, 0}, {6, -47, 22, 1}, {-60, -12, 0, 17}}) {
    SCOPED_TRACE(std::to_string(c.inL) + " / " + std::to_string(c.inR));
    setMeter(SorvantaParam::InL, c.inL);
    setMeter(SorvantaParam::InR, c.inR);
    const auto canvas = dynamicLayer();
    for (int i = 0; i < 22; ++i) {
      const Pixel l = canvas->at(segment(Lx + 18, 9, i)), r = canvas->at(segment(Lx + 31, 9, i));
      EXPECT_TRUE(i >= 22 - c.litL ? lit(l) : unlit(l)) << "IN L segment " << i << ": " << l;
      EXPECT_TRUE(i >= 22 - c.litR ? lit(r) : unlit(r)) << "IN R segment " << i << ": " << r;
    }
  }
}

TEST_P(LiveDisplayTest, GainReductionMeterFillsFromTheTop) {
  struct Case {
    float grDb;
    int lit;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {-10, 11}, {-20, 22}, {-35, 22}}) {
    SCOPED_TRACE(c.grDb);
    setMeter(SorvantaParam::GainReduction, c.grDb);
    const auto canvas = dynamicLayer();
    for (int i = 0; i < 22; ++i) {
      const Pixel p = canvas->at(segment(gx + S + 18, 12, i));
      EXPECT_TRUE(i < c.lit ? lit(p) : unlit(p)) << "segment " << i << ": " << p;
    }
  }
}

TEST_P(LiveDisplayTest, TransferCurveHasASharpCornerAtTheThresholdOnlyWithKneeZero) {
  instance.setValue(SorvantaParam::Threshold, -30);
  instance.setValue(SorvantaParam::Ratio, 20);
  const Point corner{graphX(-30), graphY(-30)};
  // With a 12 dB knee the curve passes 0.95 x 6² / 24 dB below the corner at the threshold.
  const Point kneeAtThreshold{graphX(-30), graphY(-30 - 0.95 * 36 / 24)};

  instance.setValue(SorvantaParam::Knee, 0);
  auto canvas = dynamicLayer();
  EXPECT_TRUE(onCurve(canvas->at(corner))) << canvas->at(corner);
  EXPECT_TRUE(appkit::test::blank(canvas->at(kneeAtThreshold))) << canvas->at(kneeAtThreshold);
  // Below the threshold the curve is the diagonal, above it rises at 1/20 of the slope.
  EXPECT_TRUE(onCurve(canvas->at(graphX(-40), graphY(-40))));
  EXPECT_TRUE(onCurve(canvas->at(graphX(-10), graphY(-30 + 20 / 20.0))));

  instance.setValue(SorvantaParam::Knee, 12);
  canvas = dynamicLayer();
  EXPECT_TRUE(appkit::test::blank(canvas->at(corner))) << canvas->at(corner);
  EXPECT_TRUE(onCurve(canvas->at(kneeAtThreshold))) << canvas->at(kneeAtThreshold);
}

TEST_P(LiveDisplayTest, LevelDotShowsTheLouderInputAboveMinus47Point5Decibels) {
  struct Case {
    float inL, inR;
    bool shown;
  };
  // Threshold -20, ratio 2, knee 8: below -24 dB the dot sits on the diagonal; +3 dB is drawn at 0 dB.
  for (const Case& c : std::vector<Case>{{-47.5, -60, false}, {-60, -70, false}, {-70, -47, true}, {-30, -50, true},
                                         {3, -10, true}}) {
    SCOPED_TRACE(std::to_string(c.inL) + " / " + std::to_string(c.inR));
    setMeter(SorvantaParam::InL, c.inL);
    setMeter(SorvantaParam::InR, c.inR);
    const double x = std::clamp(static_cast<double>(std::max(c.inL, c.inR)), -47.5, 0.0);
    const double y = x < -24 ? x : x - 0.5 * (x + 20);  // 0 dB: 10 dB of reduction
    // Inside the 3.5-point dot, clear of the curve through its centre.
    const Point probe{graphX(x) + 2.5, graphY(y) + 0.3};
    const auto canvas = dynamicLayer();
    const Pixel p = canvas->at(probe);
    EXPECT_TRUE(c.shown ? looksLike(p, kIce.SEG, 230) : appkit::test::blank(p)) << p;
  }
}

TEST_P(LiveDisplayTest, ToEvenShowsTheEvenLineBelowHalfADecibelAndTheBandFromIt) {
  struct Case {
    const char* name;
    float outRmsDb, deficitDb;
    bool active;
    enum { even, band, none } expect;
  };
  const std::vector<Case> cases{
      {"just under 0.5", -20, 0.49f, true, Case::even}, {"minus just under 0.5", -20, -0.49f, true, Case::even},
      {"0.5", -20, 0.5f, true, Case::band},            {"minus 0.5", -20, -0.5f, true, Case::band},
      {"inactive", -20, 0.2f, false, Case::none},      {"output at -47 dB", -47, 0.2f, true, Case::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holdSmoothing(c.outRmsDb, c.deficitDb, c.active);
    // Keep the activity the case asks for: gain reduction refreshes it.
    setMeter(SorvantaParam::GainReduction, c.active ? -1 : 0);
    const auto canvas = dynamicLayer();
    const Pixel onOutput = canvas->at(gx + 20, graphY(c.outRmsDb));
    switch (c.expect) {
      case Case::even: EXPECT_TRUE(looksLike(onOutput, kIce.EVENC, 230)) << onOutput; break;
      case Case::band: EXPECT_TRUE(looksLike(onOutput, kIce.SEG, 170)) << onOutput; break;
      case Case::none: EXPECT_TRUE(appkit::test::blank(onOutput)) << onOutput; break;
    }
    const auto state = sorvanta::detail::liveDisplayState(*pc);
    EXPECT_EQ(state.deficitDb, c.deficitDb) << "the smoothing stood still";
  }
}

TEST_P(LiveDisplayTest, ChevronsPointAndMoveTowardsTheTargetLevel) {
  setMeter(SorvantaParam::GainReduction, -3);
  const double phase = std::fmod(kNow * 8, 9);
  const double chevronX[] = {gx + 0.2 * S, gx + 0.42 * S, gx + 0.9 * S};
  for (const float deficit : {10.0f, -10.0f}) {
    SCOPED_TRACE(deficit);
    holdSmoothing(-20, deficit, true);
    const auto canvas = dynamicLayer();
    const double yOut = graphY(-20), yT = graphY(-20 + deficit);
    const double top = std::min(yOut, yT), bottom = std::max(yOut, yT);
    const double dir = deficit > 0 ? -1 : 1;  // up, towards the louder target, or down
    int chevrons = 0;
    for (double y = deficit > 0 ? bottom - phase : top + phase; y > top + 1 && y < bottom - 1; y += 9 * dir) {
      ++chevrons;
      for (double x : chevronX) {
        const Pixel tip = canvas->at(x, y + 1.5 * dir), back = canvas->at(x, y - 1.5 * dir);
        EXPECT_TRUE(looksLike(tip, kIce.PUSH, 100)) << "tip at " << x << ", " << y << ": " << tip;
        EXPECT_FALSE(looksLike(back, kIce.PUSH, 40)) << "behind the tip at " << x << ", " << y << ": " << back;
      }
    }
    EXPECT_EQ(chevrons, 3) << "a 35-point band holds three chevrons 9 points apart";
  }
}

TEST_P(LiveDisplayTest, ThresholdRingIsHotUpToTheDetectorAndBlackBeyondTheThreshold) {
  struct Case {
    float detectorDb;
    int32_t expect[3];  // at positions 0.2125, 0.6375, 0.8875; -1 = unlit
  };
  instance.setValue(SorvantaParam::Threshold, -24);  // position 0.5
  const double positions[] = {0.2125, 0.6375, 0.8875};
  for (const Case& c : std::vector<Case>{{-12, {kIce.HOT, 0x000000, -1}},
                                         {-36, {kIce.HOT, -1, -1}},
                                         {0, {kIce.HOT, 0x000000, 0x000000}},
                                         {-60, {-1, -1, -1}}}) {
    SCOPED_TRACE(c.detectorDb);
    setMeter(SorvantaParam::DetectorLevel, c.detectorDb);
    const auto canvas = dynamicLayer();
    for (int k = 0; k < 3; ++k) {
      const Pixel p = canvas->at(ringPoint(sorvanta::kThrKnob, positions[k]));
      EXPECT_TRUE(c.expect[k] < 0 ? faintInk(p) : looksLike(p, c.expect[k], 250, 12))
          << "position " << positions[k] << ": " << p;
    }
  }
}

TEST_P(LiveDisplayTest, OutputRingBlackensTheStretchTheGainReductionTakesOff) {
  struct Case {
    float outputDb, grDb;
    bool black[3];  // at positions 0.3625, 0.7625, 0.8875
  };
  const double positions[] = {0.3625, 0.7625, 0.8875};
  // +6.3 dB puts the top of the stretch on the centre of the segment at 0.7625: 0.2 dB of reduction
  // (0.0083 of the sweep) is too little to blacken it, 0.3 dB is enough.
  for (const Case& c : std::vector<Case>{{12, -6, {false, true, true}},
                                         {12, 0, {false, false, false}},
                                         {0, -6, {true, false, false}},
                                         {-12, -6, {false, false, false}},
                                         {6.3f, -0.2f, {false, false, false}},
                                         {6.3f, -0.3f, {false, true, false}}}) {
    SCOPED_TRACE(std::to_string(c.outputDb) + " dB out, " + std::to_string(c.grDb) + " dB reduction");
    instance.setValue(SorvantaParam::Output, c.outputDb);
    setMeter(SorvantaParam::GainReduction, c.grDb);
    const auto canvas = dynamicLayer();
    for (int k = 0; k < 3; ++k) {
      const Pixel p = canvas->at(ringPoint(sorvanta::kOutKnob, positions[k]));
      EXPECT_TRUE(c.black[k] ? looksLike(p, 0x000000, 250, 12) : faintInk(p))
          << "position " << positions[k] << ": " << p;
    }
  }
}

TEST_P(LiveDisplayTest, LearnOnReplacesTheMetersButKeepsTheRingsAndLightsThePill) {
  setMeter(SorvantaParam::GainReduction, -20);
  setMeter(SorvantaParam::DetectorLevel, 0);
  const Point grTop = segment(gx + S + 18, 12, 0);
  const Point ring = ringPoint(sorvanta::kThrKnob, 0.2125);
  const Point pill{sorvanta::kLearnBtn.minX() + 4, sorvanta::kLearnBtn.midY()};

  auto canvas = dynamicLayer();
  EXPECT_TRUE(lit(canvas->at(grTop)));
  EXPECT_TRUE(looksLike(canvas->at(ring), kIce.HOT, 250));
  EXPECT_TRUE(looksLike(canvas->at(pill), kIce.LCD0, 130)) << canvas->at(pill);

  instance.setValue(SorvantaParam::Learn, 1);
  canvas = dynamicLayer();
  EXPECT_TRUE(appkit::test::blank(canvas->at(grTop))) << canvas->at(grTop);
  EXPECT_TRUE(looksLike(canvas->at(ring), kIce.HOT, 250));
  EXPECT_TRUE(looksLike(canvas->at(pill), kIce.SEG, 220)) << canvas->at(pill);
}

// The smoothing and the activity, on the state they leave: 1.5 s time constant, at most 0.5 s a step,
// the first call almost at the target; gain reduction keeps the display active for 2 s.
TEST_P(LiveDisplayTest, SmoothingFollowsTheClockAndActivityLastsTwoSeconds) {
  struct Case {
    const char* name;
    double lastDraw, lastComp;
    float grDb;
    double k;  // expected share of the way to the target
    bool active;
  };
  const std::vector<Case> cases{
      {"a quarter second", kNow - 0.25, -10, 0, 1 - std::exp(-0.25 / 1.5), false},
      {"a long pause counts as half a second", kNow - 30, -10, 0, 1 - std::exp(-0.5 / 1.5), false},
      {"first call", 0, -10, 0, 0.9987273661986602, false},
      {"reduction now", kNow, -10, -0.2f, 0, true},
      {"reduction of 0.1 dB does not count", kNow, -10, -0.1f, 0, false},
      {"reduction 1.9 s ago", kNow, kNow - 1.9, 0, 0, true},
      {"reduction 2 s ago", kNow, kNow - 2, 0, 0, false},
  };
  setMeter(SorvantaParam::OutRms, -10);
  setMeter(SorvantaParam::MatchGain, 4);
  instance.setValue(SorvantaParam::Output, 1);  // deficit target: 4 - (1 + 0) = 3 dB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sorvanta::detail::setLiveDisplayState(*pc, {c.lastComp, false, c.lastDraw, -40, 0});
    setMeter(SorvantaParam::GainReduction, c.grDb);
    const auto canvas = dynamicLayer();
    const auto state = sorvanta::detail::liveDisplayState(*pc);
    EXPECT_NEAR(state.outRmsDb, -40 + 30 * c.k, 1e-4);
    EXPECT_NEAR(state.deficitDb, 3 * c.k, 1e-5);
    EXPECT_EQ(state.lastDrawSeconds, kNow);
    EXPECT_EQ(state.active, c.active);
  }
}

TEST_P(LiveDisplayTest, AutoGainAddsTheMakeupToTheLoudnessTarget) {
  instance.setValue(SorvantaParam::AutoGain, 1);
  setMeter(SorvantaParam::AutoMakeup, 2.5);
  setMeter(SorvantaParam::MatchGain, 4);
  sorvanta::detail::setLiveDisplayState(*pc, {-10, false, 0, -60, 0});  // first call: almost the target
  const auto canvas = dynamicLayer();
  EXPECT_NEAR(sorvanta::detail::liveDisplayState(*pc).deficitDb, 1.5 * 0.9987273661986602, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(BackingScales, LiveDisplayTest, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace display_test
