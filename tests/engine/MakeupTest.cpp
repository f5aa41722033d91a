// Automatic make-up: the match measurement against the dry signal, its gate, the peak ceiling, the
// 80 ms make-up smoother and what reset does to them. Most cases use DC through the peak branch alone
// (no detector filter, knee 0, crest 0), where the reduction is exact: DC at 20 log10(x) dBFS over a
// threshold T at ratio r is reduced by (1 - 1/r) (20 log10(x) - T) dB.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace oru::enginetest {
namespace {

constexpr float kFs = 48000.0f;

SorvantaParams dcCompression(float thresholdDb, float ratio) {
  SorvantaParams p;
  p.threshold = thresholdDb;
  p.ratio = ratio;
  p.kneeDb = 0.0f;
  p.peakCrestDb = 0.0f;
  p.scHpfHz = 20.0f;  // off: DC reaches the detector
  return p;
}

// 0.1 (-20 dBFS) DC reduced by 6 dB to -26 dBFS.
constexpr double kDcLevel = 0.1;
SorvantaParams sixDbOnDc() { return dcCompression(-32.0f, 2.0f); }

// DC stepping between a loud level and one 20 dB lower every 250 ms. With a 100 ms attack every loud
// step starts at the quiet level's gain, so the wet peak is reduced less than the wet average: the
// case where the ceiling, not the match, may decide the make-up.
auto bursts(double loud) {
  return [loud](int64_t frame, int) { return (frame / 12000) % 2 == 0 ? loud : loud * 0.1; };
}
SorvantaParams burstCompression() {
  SorvantaParams p = dcCompression(-40.0f, 4.0f);
  p.attackMs = 100.0f;
  return p;
}

double makeupSmootherCoef() { return std::exp(-1.0 / (0.08 * kFs)); }
constexpr double kOneFrameMs = 1000.0 / kFs;

class MakeupTest : public ::testing::Test {
 protected:
  DspRig rig{kFs, 2};
  SorvantaDSP& dsp() { return rig.engine(); }
};

TEST_F(MakeupTest, SilenceNeverOpensTheGate) {
  rig.params.autoGain = true;
  rig.run(framesIn(20.0, kFs), silence(), 4096, [&](int64_t, int, const float* const*) {
    ASSERT_EQ(dsp().matchGain(), 0.0f);
    ASSERT_EQ(dsp().makeupGainDb(), 0.0f);
  });
}

TEST_F(MakeupTest, UncompressedSignalMeasuresNoMatchAndMakesNoGain) {
  // Default controls (threshold -20 dB, knee 8 dB): a -30 dBFS sine stays below the knee, so wet and dry
  // are the same samples and their averages the same numbers.
  rig.params.autoGain = true;
  rig.run(framesIn(3.0, kFs), sine(dbToLinear(-30.0), 1000.0, kFs), 512, [&](int64_t, int, const float* const*) {
    ASSERT_EQ(dsp().matchGain(), 0.0f);
    ASSERT_EQ(dsp().makeupGainDb(), 0.0f);
  });
}

TEST_F(MakeupTest, SilenceHoldsTheMatchWhileTheCeilingOpens) {
  rig.params = burstCompression();
  rig.params.autoGain = true;
  rig.runSeconds(6.0, bursts(1.0));
  const float matchBefore = dsp().matchGain();
  ASSERT_LT(dsp().makeupGainDb(), -matchBefore - 5.0f) << "the ceiling should decide the make-up here";

  // The gate closes within about 1.7 s (300 ms release from full scale down to -50 dBFS); until then the
  // averages take in zeros on both sides, which leaves their ratio as it was.
  rig.runSeconds(2.5, silence());
  const float held = dsp().matchGain();
  EXPECT_NEAR(held, matchBefore, 0.05f);
  rig.run(framesIn(10.0, kFs), silence(), 4096,
          [&](int64_t, int, const float* const*) { ASSERT_EQ(dsp().matchGain(), held); });
  // Without wet peaks the ceiling rises towards 40 dB and no longer holds the make-up back.
  EXPECT_NEAR(dsp().makeupGainDb(), -held, 1e-3f);
  EXPECT_GT(dsp().makeupGainDb(), 20.0f);
}

TEST_F(MakeupTest, QuietPeaksLeaveTheMakeupToTheMatch) {
  // Dry peaks at -20 dBFS: the ceiling lets the wet peak rise to -1 dBFS, far above the dry peak, so
  // the make-up is the measured match gain even where the wet peak is barely reduced.
  struct Case {
    const char* name;
    SorvantaParams params;
    std::function<double(int64_t, int)> signal;
    float expectedMakeupDb;  // < 0: only compare with the match
  };
  const Case cases[] = {
      {"DC reduced to -26 dBFS", sixDbOnDc(), constantLevel(kDcLevel), 6.0f},
      // The loud steps leave the wet peak about 1.6 dB below the dry peak while the average is 8 dB down:
      // a ceiling at the dry peak alone would hold the make-up at 1.6 dB.
      {"bursts", burstCompression(), bursts(kDcLevel), -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DspRig r(kFs, 2);
    r.params = c.params;
    r.params.autoGain = true;
    float outPeak = 0.0f;
    r.run(framesIn(8.0, kFs), c.signal, 512, [&](int64_t first, int frames, const float* const* out) {
      if (first < framesIn(7.0, kFs)) return;
      for (int i = 0; i < frames; ++i) outPeak = std::max(outPeak, std::fabs(out[0][i]));
    });
    const float makeup = r.engine().makeupGainDb();
    const float match = r.engine().matchGain();
    if (c.expectedMakeupDb >= 0.0f) {
      EXPECT_NEAR(makeup, c.expectedMakeupDb, 0.02f);
      // The made-up wet signal is back at the dry level; the ceiling, 10 log10(0.7943 / wet peak^2),
      // is about 25 dB and plays no part.
      EXPECT_NEAR(linearToDb(outPeak), -20.0, 0.03);
      const double wetPeak = outPeak / dbToLinear(makeup);
      EXPECT_NEAR(10.0 * std::log10(0.7943 / (wetPeak * wetPeak)), 25.0, 0.1);
    }
    EXPECT_NEAR(makeup, -match, 0.05f);
    EXPECT_GT(makeup, 5.0f);
  }
}

TEST_F(MakeupTest, CeilingKeepsMadeUpPeaksAtTheDryPeak) {
  // Dry peaks at 0 dBFS: the loud steps start with little reduction, so the match asks for more gain
  // than the peaks allow. The made-up output never exceeds the dry peak.
  rig.params = burstCompression();
  rig.params.autoGain = true;
  float outPeak = 0.0f;
  rig.run(framesIn(8.0, kFs), bursts(1.0), 512, [&](int64_t, int frames, const float* const* out) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) outPeak = std::max(outPeak, std::fabs(out[c][i]));
  });
  EXPECT_LE(outPeak, 1.0f + 1e-6f);
  EXPECT_GT(outPeak, 0.9f) << "the make-up should bring the peaks up to the ceiling";
  EXPECT_LT(dsp().makeupGainDb(), -dsp().matchGain() - 5.0f);
}

TEST_F(MakeupTest, MakeupIsLimitedToFortyDb) {
  // 0 dBFS DC at threshold -48 dB and ratio 20 is reduced by 0.95 x 48 = 45.6 dB; look-ahead and a
  // 0.1 ms attack keep the unreduced onset out of the averages.
  rig.params = dcCompression(-48.0f, 20.0f);
  rig.params.autoGain = true;
  rig.params.lookAhead = true;
  rig.params.attackMs = 0.1f;
  rig.runSeconds(6.0, constantLevel(1.0));
  EXPECT_NEAR(dsp().matchGain(), -45.6f, 0.01f);
  // The single-precision smoother stops short of its target once a step falls below half a unit in the
  // last place: 0.0073 dB at 40 dB.
  EXPECT_NEAR(dsp().makeupGainDb(), 40.0f, 0.01f);
  EXPECT_LE(dsp().makeupGainDb(), 40.0f);
}

TEST_F(MakeupTest, AutoGainOffFadesWithAnEightyMsTimeConstant) {
  rig.params = sixDbOnDc();
  rig.params.autoGain = true;
  rig.runSeconds(5.0, constantLevel(kDcLevel));
  const double applied = dsp().makeupGainDb();
  ASSERT_NEAR(applied, 6.0, 0.02);

  rig.params.autoGain = false;
  int64_t elapsed = 0;
  for (double ms : {kOneFrameMs, 10.0, 40.0, 80.0, 160.0, 400.0}) {
    const int64_t until = framesIn(ms * 0.001, kFs);
    rig.run(until - elapsed, constantLevel(kDcLevel));
    elapsed = until;
    SCOPED_TRACE(::testing::Message() << ms << " ms");
    EXPECT_NEAR(dsp().makeupGainDb(), applied * std::exp(-static_cast<double>(elapsed) / (0.08 * kFs)), 2e-3 * applied);
  }
}

TEST_F(MakeupTest, SwitchingAutoGainOnAppliesTheSettledMatch) {
  // The measurement runs while AUTO GAIN is off, so switching it on only waits for the 80 ms smoother,
  // not for the 1.5 s averages.
  rig.params = sixDbOnDc();
  rig.run(framesIn(5.0, kFs), constantLevel(kDcLevel), 512,
          [&](int64_t, int, const float* const*) { ASSERT_EQ(dsp().makeupGainDb(), 0.0f); });
  const double settled = -dsp().matchGain();
  ASSERT_NEAR(settled, 6.0, 0.02);

  rig.params.autoGain = true;
  const double coef = makeupSmootherCoef();
  int64_t elapsed = 0;
  for (double ms : {kOneFrameMs, 20.0, 80.0, 200.0, 500.0}) {
    const int64_t until = framesIn(ms * 0.001, kFs);
    rig.run(until - elapsed, constantLevel(kDcLevel));
    elapsed = until;
    SCOPED_TRACE(::testing::Message() << ms << " ms");
    EXPECT_NEAR(dsp().makeupGainDb(), settled * (1.0 - std::pow(coef, static_cast<double>(elapsed))), 0.01);
  }
}

TEST_F(MakeupTest, MidSideMeasuresInLeftRightForm) {
  // Mid and side reduced by different amounts. The match compares the left/right wet signal with the
  // left/right dry signal; the wet peak max(|gM M + gS S|, |gM M - gS S|) = gM |M| + gS |S| can never
  // exceed the dry one, |M| + |S|, so the match stays at or below 0 and the make-up at or above 0.
  auto signal = [](int64_t frame, int channel) {
    const double mid = sineAt(0.5, 1000.0, kFs, frame);
    const double side = sineAt(0.05, 3100.0, kFs, frame);
    return channel == 0 ? mid + side : mid - side;
  };
  rig.params.midSide = true;
  rig.params.threshold = -30.0f;
  rig.params.ratio = 4.0f;
  double drySum = 0, wetSum = 0;
  const int latency = rig.latency();
  rig.run(framesIn(10.0, kFs), signal, 512, [&](int64_t first, int frames, const float* const* out) {
    ASSERT_LE(dsp().matchGain(), 1e-5f);
    for (int i = 0; i < frames; ++i) {
      const int64_t f = first + i;
      if (f < framesIn(7.0, kFs)) continue;
      const double dryL = static_cast<float>(signal(f - latency, 0));
      const double dryR = static_cast<float>(signal(f - latency, 1));
      drySum += std::max(dryL * dryL, dryR * dryR);
      wetSum += std::max(static_cast<double>(out[0][i]) * out[0][i], static_cast<double>(out[1][i]) * out[1][i]);
    }
  });
  // With AUTO GAIN off the output is the wet signal: over the last 3 s (two time constants of steady
  // material) the measured match is its level against the dry signal.
  const double measured = 10.0 * std::log10(wetSum / drySum);
  EXPECT_LT(measured, -1.0);
  EXPECT_NEAR(dsp().matchGain(), measured, 0.1);

  rig.params.autoGain = true;
  rig.runSeconds(1.0, signal);
  EXPECT_NEAR(dsp().makeupGainDb(), -dsp().matchGain(), 0.05f);
  EXPECT_GT(dsp().makeupGainDb(), 1.0f);
}

TEST_F(MakeupTest, MidSideWithoutReductionMatchesExactly) {
  // No reduction: the wet signal converted back to left/right is the dry one bit for bit.
  rig.params.midSide = true;
  rig.params.ratio = 1.0f;
  rig.params.autoGain = true;
  auto signal = [](int64_t frame, int channel) {
    return channel == 0 ? sineAt(0.8, 440.0, kFs, frame) : sineAt(0.3, 1250.0, kFs, frame);
  };
  rig.run(framesIn(3.0, kFs), signal, 512, [&](int64_t, int, const float* const*) {
    ASSERT_EQ(dsp().matchGain(), 0.0f);
    ASSERT_EQ(dsp().makeupGainDb(), 0.0f);
  });
}

TEST_F(MakeupTest, ResetKeepsTheMakeupUntilTheNextSample) {
  rig.params = sixDbOnDc();
  rig.params.autoGain = true;
  rig.runSeconds(5.0, constantLevel(kDcLevel));
  const float applied = dsp().makeupGainDb();
  ASSERT_NEAR(applied, 6.0f, 0.02f);

  dsp().reset();
  EXPECT_EQ(dsp().makeupGainDb(), applied);
  EXPECT_EQ(dsp().matchGain(), 0.0f);
  // The smoother starts again from 0 dB; the first sample after the reset is silent (empty delay line),
  // so the gate stays closed and the make-up is exactly 0.
  rig.run(1, constantLevel(kDcLevel), 1);
  EXPECT_EQ(dsp().makeupGainDb(), 0.0f);
}

TEST_F(MakeupTest, ResetClearsTheAverages) {
  rig.params = sixDbOnDc();
  rig.runSeconds(5.0, constantLevel(kDcLevel));
  ASSERT_NEAR(dsp().matchGain(), -6.0f, 0.02f);

  // Uncompressed from here on: with cleared averages wet and dry start equal and stay equal, where the
  // old -6 dB averages would take seconds to fade.
  dsp().reset();
  rig.params = uncompressed();
  rig.runSeconds(0.1, constantLevel(kDcLevel));
  EXPECT_EQ(dsp().matchGain(), 0.0f);
}

TEST_F(MakeupTest, ResetOpensTheCeiling) {
  // An uncompressed full-scale sine sets the ceiling to 0 dB.
  rig.params = uncompressed();
  rig.params.autoGain = true;
  rig.runSeconds(2.0, sine(1.0, 1000.0, kFs));
  ASSERT_EQ(dsp().makeupGainDb(), 0.0f);

  // After the reset -10 dBFS DC arrives already reduced by 0.95 x 38 = 36.1 dB (look-ahead and a
  // 0.1 ms attack settle the gain before the audio leaves the delay). Its ceiling is about 45 dB, so the
  // make-up rises with the free 80 ms smoother from the first audible sample. A ceiling left at 0 dB
  // would climb from there with its 250 ms rise and hold the make-up back (1.8 dB instead of 4.3 dB
  // after 10 ms).
  dsp().reset();
  rig.params = dcCompression(-48.0f, 20.0f);
  rig.params.lookAhead = true;
  rig.params.attackMs = 0.1f;
  rig.params.autoGain = true;
  const int latency = rig.latency();
  rig.run(latency, constantLevel(dbToLinear(-10.0)), 1);
  ASSERT_EQ(dsp().makeupGainDb(), 0.0f);

  const double coef = makeupSmootherCoef();
  int64_t audible = 0;
  for (double ms : {1.0, 10.0, 20.0, 40.0}) {
    const int64_t until = framesIn(ms * 0.001, kFs);
    rig.run(until - audible, constantLevel(dbToLinear(-10.0)));
    audible = until;
    const double target = -dsp().matchGain();
    ASSERT_NEAR(target, 36.1, 0.05);
    SCOPED_TRACE(::testing::Message() << ms << " ms");
    EXPECT_NEAR(dsp().makeupGainDb(), target * (1.0 - std::pow(coef, static_cast<double>(audible))), 0.02);
  }
}

}  // namespace
}  // namespace oru::enginetest
