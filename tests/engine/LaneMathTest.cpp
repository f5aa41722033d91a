// The four-lane forms the processor's loop uses give, lane by lane, the bits of the scalar expressions
// they stand for: std::max and std::min (NaN and signed zeros included), the gain computer, the envelope
// step and the paired filter sections. The engine's reference results rest on this. Last, the loop
// keeps its channels' lanes apart and alike: swapped input channels swap everything.
#include "TestSignals.h"

#include <Coefficients.h>
#include <FilterDesign.h>
#include <LaneMath.h>
#include <StereoSection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace oru {
namespace {

uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Applies f to lanes (a[i], b[i]) four at a time.
template <typename F>
std::vector<float> lanes(const std::vector<float>& a, const std::vector<float>& b, F f) {
  std::vector<float> out(a.size());
  for (size_t i = 0; i < a.size(); i += 4) {
    alignas(16) float x[4] = {}, y[4] = {}, r[4];
    for (size_t k = 0; k < 4 && i + k < a.size(); ++k) {
      x[k] = a[i + k];
      y[k] = b[i + k];
    }
    _mm_store_ps(r, f(_mm_load_ps(x), _mm_load_ps(y)));
    for (size_t k = 0; k < 4 && i + k < a.size(); ++k) out[i + k] = r[k];
  }
  return out;
}

TEST(LaneMath, MaxAndMinAreStdMaxAndMinIncludingNaNAndSignedZeros) {
  const float values[] = {kNaN, -kInf, -60.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 3.0f, kInf};
  std::vector<float> a, b;
  for (float x : values)
    for (float y : values) {
      a.push_back(x);
      b.push_back(y);
    }
  const std::vector<float> mx = lanes(a, b, [](Float4 x, Float4 y) { return maxOf(x, y); });
  const std::vector<float> mn = lanes(a, b, [](Float4 x, Float4 y) { return minOf(x, y); });
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(bitsOf(mx[i]), bitsOf(std::max(a[i], b[i]))) << a[i] << ", " << b[i];
    EXPECT_EQ(bitsOf(mn[i]), bitsOf(std::min(a[i], b[i]))) << a[i] << ", " << b[i];
  }
  // Doubles, as the window sums are compared.
  for (float x : values)
    for (float y : values) {
      double r;
      _mm_store_sd(&r, maxOf(_mm_set_sd(x), _mm_set_sd(y)));
      EXPECT_EQ(std::bit_cast<uint64_t>(r), std::bit_cast<uint64_t>(std::max<double>(x, y))) << x << ", " << y;
    }
}

// Overshoots across and exactly at both knee ends, no knee and a hard knee, slopes 0 to 0.95.
TEST(LaneMath, GainComputerLanesGiveTheScalarBits) {
  for (const float knee : {0.0f, 1e-6f, 8.0f, 24.0f}) {
    for (const float slope : {0.0f, 0.5f, 2.0f / 3.0f, 0.95f}) {
      std::vector<float> v = {-knee / 2, knee / 2, -0.0f, 0.0f, kNaN, -kInf, kInf};
      for (float x = -40.0f; x <= 40.0f; x += 0.37f) v.push_back(x);
      const std::vector<float> got = lanes(v, v, [&](Float4 x, Float4) {
        return kneeGainDb(x, splat(slope), splat(knee));
      });
      for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(bitsOf(got[i]), bitsOf(kneeGainDb(v[i], slope, knee)))
            << v[i] << " knee " << knee << " slope " << slope;
    }
  }
}

// Attack and release on either side of the target, the snap to 0 near no reduction, targets at and
// around 0 of either sign.
TEST(LaneMath, EnvelopeStepLanesGiveTheScalarBits) {
  const float attack = 0.0021f, release = 0.00017f;
  const float points[] = {-60.0f, -12.5f, -1.0f, -1e-5f, -1e-6f, -5e-7f, -0.0f, 0.0f, 0.5f};
  std::vector<float> e, t;
  for (float x : points)
    for (float y : points) {
      e.push_back(x);
      t.push_back(y);
    }
  const std::vector<float> got = lanes(e, t, [&](Float4 x, Float4 y) {
    return envelopeStep(x, y, splat(attack), splat(release));
  });
  for (size_t i = 0; i < e.size(); ++i)
    EXPECT_EQ(bitsOf(got[i]), bitsOf(envelopeStep(e[i], t[i], attack, release))) << e[i] << " toward " << t[i];
  // Different coefficients per lane, as the peak and RMS branches share a vector.
  alignas(16) const float attacks[4] = {0.1f, 0.2f, 0.3f, 0.4f}, releases[4] = {0.01f, 0.02f, 0.03f, 0.04f};
  alignas(16) float out[4];
  _mm_store_ps(out, envelopeStep(splat(-3.0f), splat(-6.0f), _mm_load_ps(attacks), _mm_load_ps(releases)));
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(bitsOf(out[k]), bitsOf(envelopeStep(-3.0f, -6.0f, attacks[k], releases[k]))) << k;
}

// Two channels through the paired detector sections equal two scalar cascades, each section's output
// rounded to single precision, with the channels' states kept apart.
TEST(LaneMath, PairedSectionsGiveTwoScalarCascadesBits) {
  Biquad left[2], right[2];
  for (Biquad* channel : {left, right}) {
    channel[0].designMatched(detectorHighPassFirst(120.0), 48000.0, 120.0);
    channel[1].designMatched(detectorHighPassSecond(120.0), 48000.0, 120.0);
  }
  right[0].z1 = 0.25;  // the right channel starts elsewhere
  StereoSection first = StereoSection::load(left[0], right[0]);
  StereoSection second = StereoSection::load(left[1], right[1]);
  uint32_t seed = 1;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float l = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float r = i % 7 == 0 ? 0.0f : -l * 0.75f;
    alignas(16) float y[4];
    _mm_store_ps(y, StereoSection::cascade(first, second, _mm_setr_ps(l, r, 0.0f, 0.0f)));
    const float expectL = static_cast<float>(left[1].step(static_cast<float>(left[0].step(l))));
    const float expectR = static_cast<float>(right[1].step(static_cast<float>(right[0].step(r))));
    ASSERT_EQ(bitsOf(y[0]), bitsOf(expectL)) << i;
    ASSERT_EQ(bitsOf(y[1]), bitsOf(expectR)) << i;
  }
  Biquad storedL, storedR;
  first.store(storedL, storedR);
  EXPECT_EQ(storedL.z1, left[0].z1);
  EXPECT_EQ(storedR.z2, right[0].z2);
}

// Unlinked, linked and mid/side (where swapping negates the side, which the detector cannot tell): the
// outputs and the input meters and overs swap bit for bit, so do the channels' reductions (mid and side
// keep theirs), and the detector display and loudness stay the same.
TEST(EngineLanes, SwappedChannelsSwapEveryResult) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  ASSERT_EQ(drums.channels.size(), 2u);
  const test::Channels swapped = {drums.channels[1], drums.channels[0]};
  for (const int mode : {0, 1, 2}) {
    SorvantaParams p;
    p.threshold = -30.0f;
    p.ratio = 4.0f;
    p.peakCrestDb = 12.0f;  // the RMS branch leads the detector display
    p.stereoLink = mode == 1;
    p.midSide = mode == 2;
    auto a = test::preparedDsp(drums.sampleRate), b = test::preparedDsp(drums.sampleRate);
    const int frames = static_cast<int>(drums.channels[0].size());
    test::Channels outA(2, std::vector<float>(frames)), outB(2, std::vector<float>(frames));
    FlushToZeroGuard ftz;
    bool metersSwapped = true;
    for (int start = 0; start < frames; start += 512) {
      const int n = std::min(512, frames - start);
      const float* inA[2] = {drums.channels[0].data() + start, drums.channels[1].data() + start};
      const float* inB[2] = {swapped[0].data() + start, swapped[1].data() + start};
      float* oA[2] = {outA[0].data() + start, outA[1].data() + start};
      float* oB[2] = {outB[0].data() + start, outB[1].data() + start};
      a->process(inA, oA, 2, n, p);
      b->process(inB, oB, 2, n, p);
      for (int c = 0; c < 2; ++c) {
        const int other = mode == 2 ? c : 1 - c;  // mid and side stay where they are
        metersSwapped &= bitsOf(a->gainReductionDb(c)) == bitsOf(b->gainReductionDb(other));
        metersSwapped &= bitsOf(a->inputPeak(c)) == bitsOf(b->inputPeak(1 - c));
        metersSwapped &= a->overHoldSamples(c) == b->overHoldSamples(1 - c);
      }
      metersSwapped &= bitsOf(a->detectorLevelDb()) == bitsOf(b->detectorLevelDb());
      metersSwapped &= bitsOf(a->loudnessMeanSquare()) == bitsOf(b->loudnessMeanSquare());
    }
    EXPECT_TRUE(metersSwapped) << "mode " << mode;
    EXPECT_EQ(test::firstDifference(outA[0], outB[1]), -1) << "mode " << mode;
    EXPECT_EQ(test::firstDifference(outA[1], outB[0]), -1) << "mode " << mode;
  }
}

// While linked only channel 0's envelopes move; channel 1's rest and resume when the link is released.
// Both channels carry the same DC, settled unlinked, then linked for two seconds (ample for a 120 ms
// release), then unlinked again: on the first frame channel 1 resumes from its resting reduction, level
// with channel 0, instead of attacking from no reduction.
TEST(EngineLanes, ChannelOneEnvelopesRestWhileLinked) {
  const float fs = 48000.0f;
  SorvantaParams p;
  p.scHpfHz = 20.0f;  // the detector filter off, so the DC reaches the detector
  p.kneeDb = 0.0f;
  p.peakCrestDb = 0.0f;
  p.stereoLink = false;
  auto dsp = test::preparedDsp(fs);
  const test::Channels dc = test::constant(std::pow(10.0f, -10.0f / 20.0f), 48000);
  FlushToZeroGuard ftz;
  test::render(*dsp, dc, p);
  ASSERT_LT(dsp->gainReductionDb(1), -4.0f);
  p.stereoLink = true;
  test::render(*dsp, test::constant(dc[0][0], 2 * 48000), p);
  p.stereoLink = false;
  test::render(*dsp, test::constant(dc[0][0], 1), p);
  EXPECT_NEAR(dsp->gainReductionDb(1), dsp->gainReductionDb(0), 0.01f);
}

}  // namespace
}  // namespace oru
