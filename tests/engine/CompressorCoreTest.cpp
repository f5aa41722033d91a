// The compressor core driven directly: delay and latency, the static curve read off settled DC levels,
// look-ahead timing on a real hit, linking and mid/side, the output stage (delta, mix, output gain), the
// coefficient keys, the detector filter switch, smoothing, and the lifecycle (reset, rate change, block
// size, in-place buffers) compared bit for bit.
#include "TestSignals.h"

#include <Coefficients.h>
#include <SorvantaDSP.h>
#include <oru/RealTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oru {
namespace {

using test::Channels;
using test::bitsOf;
using test::delayed;
using test::firstDifference;
using test::firstReduced;
using test::meterBits;
using test::meters;
using test::render;

// The literal 144 in the tests below is the latency at this rate, 3 ms x 48000, so changing kFs
// means changing those numbers too.
constexpr float kFs = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Detector unfiltered, hard knee, no crest: a settled DC level reads straight off the law.
SorvantaParams hardKnee() {
  SorvantaParams p;
  p.scHpfHz = 20.0f;
  p.kneeDb = 0.0f;
  // With no crest allowance the peak level is compared with the threshold as it stands: -14 dBFS
  // against -20 dB counts as 6 dB over.
  p.peakCrestDb = 0.0f;
  return p;
}

// ---------------------------------------------------------------------------------------------------------
// Delay and latency

TEST(CompressorLatency, IsThreeMillisecondsRoundedAndMeasuredAsTheDelay) {
  // An unprepared processor already reports a latency, and it equals the 48 kHz value.
  EXPECT_EQ(SorvantaDSP().getLatencySamples(), 144);  // before any prepare
  const struct {
    float fs;
    int latency;
  } cases[] = {{44100, 132}, {48000, 144}, {96000, 288}, {22050, 66}, {100, 1}};
  // 44100 Hz gives 132.3 samples, rounded to 132, and 22050 Hz gives 66.15, rounded to 66. At 100
  // Hz the product is 0.3, which would round to 0, so the expected 1 pins a minimum of one sample.
  for (const auto& c : cases) {
    auto dsp = test::preparedDsp(c.fs);
    EXPECT_EQ(dsp->getLatencySamples(), c.latency) << c.fs;
    // Twice the latency plus 8 frames leaves room for both delayed impulses and for silence after
    // them, so an extra echo or a late copy would be noticed as well.
    Channels impulse = test::constant(0.0f, 2 * c.latency + 8);
    // The impulses are at -40 dBFS, quiet enough to leave the gain at exactly 1, which is why
    // plain equality with the shifted input can be demanded. Different positions and signs make
    // swapped or mixed channels show up.
    impulse[0][0] = 0.01f;
    impulse[1][3] = -0.01f;
    const Channels out = render(*dsp, impulse, SorvantaParams{});
    EXPECT_EQ(firstDifference(out[0], delayed(impulse[0], c.latency)), -1) << c.fs;
    EXPECT_EQ(firstDifference(out[1], delayed(impulse[1], c.latency)), -1) << c.fs;
  }
}

TEST(CompressorPassThrough, BelowTheKneeEveryOutputIsTheInputDelayedBitForBit) {
  const test::Clip pad = test::readClip("pad_chorus.wav");
  ASSERT_EQ(pad.channels.size(), 2u);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*tweak)(SorvantaParams&);
    bool mono;
  };
  const Case cases[] = {
      {"defaults at threshold 0", [](SorvantaParams&) {}, false},
      {"look-ahead", [](SorvantaParams& p) { p.lookAhead = true; }, false},
      {"unlinked", [](SorvantaParams& p) { p.stereoLink = false; }, false},
      {"output within 1e-5 dB of 0", [](SorvantaParams& p) { p.outputDb = 0.000005f; }, false},
      {"ratio 20, hard knee", [](SorvantaParams& p) { p.ratio = 20.0f; p.kneeDb = 0.0f; }, false},
      {"mono", [](SorvantaParams&) {}, true},
  };
  for (const Case& c : cases) {
    SorvantaParams p;
    p.threshold = -4.0f;  // the pad peaks at -5.6 dBFS: less the crest, its detector stays under -8 dB
    c.tweak(p);
    const Channels in = c.mono ? Channels{pad.channels[0]} : pad.channels;
    auto dsp = test::preparedDsp(kFs);
    const Channels out = render(*dsp, in, p);
    // firstReduced takes the latency as its offset and gives -1 when no output sample departs from
    // the delayed input, otherwise the index of the first one that does.
    EXPECT_EQ(firstReduced(out, in, 144), -1) << c.name;
    EXPECT_EQ(dsp->gainReductionDb(0), 0.0f) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Static curve

TEST(KneeGainDb, BothKneeEndsMeetTheStraightLines) {
  // The slope is 1 - 1/ratio, so these three stand for ratios of 2, 4 and 20, the last being the
  // steepest the static curve test expects.
  for (const float slope : {0.5f, 0.75f, 0.95f}) {
    // The arguments are dB over the threshold, slope and knee width. An 8 dB knee spans -4 to +4
    // around the threshold, so this is its lower end, where reduction is still exactly zero.
    EXPECT_EQ(kneeGainDb(-4.0f, slope, 8.0f), 0.0f) << slope;
    EXPECT_EQ(kneeGainDb(4.0f, slope, 8.0f), -slope * 4.0f) << slope;
    // The expected values fit the quadratic knee -S x (v + K/2)^2 / (2K). With K = 8 it gives
    // 16S/16 = S at v = 0, and 64S/16 = 4S at v = 4, the same as the straight line there.
    EXPECT_EQ(kneeGainDb(0.0f, slope, 8.0f), -slope) << slope;  // S x K / 8 at the threshold
    EXPECT_EQ(kneeGainDb(-4.001f, slope, 8.0f), 0.0f) << slope;
    // Just inside the ends the curve must have no jump: at v = -3.999 the quadratic is about S x
    // 6e-8, well within the tolerance, and at 3.999 it nearly coincides with the straight line.
    EXPECT_NEAR(kneeGainDb(-3.999f, slope, 8.0f), 0.0f, 1e-6f) << slope;
    EXPECT_NEAR(kneeGainDb(3.999f, slope, 8.0f), -slope * 3.999f, 1e-4f) << slope;
    EXPECT_EQ(kneeGainDb(1.0f, slope, 0.0f), -slope) << slope;
    EXPECT_EQ(kneeGainDb(0.0f, slope, 0.0f), 0.0f) << slope;
    EXPECT_EQ(kneeGainDb(2.0f, slope, -3.0f), -2.0f * slope) << slope;  // a negative knee is hard
    // Starting from 0 also proves that the gain is never positive. Equal neighbours are allowed
    // because the curve is flat below the knee.
    float previous = 0.0f;
    for (float v = -12.0f; v <= 12.0f; v += 0.01f) {
      const float g = kneeGainDb(v, slope, 8.0f);
      EXPECT_LE(g, previous) << "not monotonic at " << v;
      previous = g;
    }
  }
}

// Two detector branches feed the law, a peak branch lowered by the crest and an RMS branch, and
// the stronger reduction wins. For DC at -14 dBFS the RMS branch reads -15.6, which is 4.4 dB over
// -20 and gives -2.2 dB at 2:1. A crest of 3 leaves the peak only 3 dB over, or -1.5 dB, so the
// RMS branch decides.
TEST(CompressorStaticCurve, SettledDcReductionFollowsTheLaw) {
  struct Case {
    const char* name;
    float levelDb, threshold, ratio, knee, crest, expectedDb;
    // Left false at the lower knee end: converting -24 dB to a linear level and back may land
    // slightly to either side of the knee, so an exact gain of 1 can't be demanded there.
    bool unity;  // the gain must be exactly 1
  };
  // The limit cases work by giving an out-of-range control and expecting the result of the nearest
  // allowed one. A threshold of -60 with DC at -28 counts as -48, so 20 dB over at 2:1 gives -10
  // dB. A crest of -10 counts as -3, raising the peak from -14 to -11, 9 dB over and so -4.5 dB. A
  // knee of 30 counts as 24, giving 0.5 x 24 / 8 = 1.5 dB at the threshold.
  const Case cases[] = {
      {"peak branch: P = -14, 6 dB over at 2:1", -14, -20, 2, 0, 0, -3.0f, false},
      {"RMS branch alone: M = -15.6 when the crest hides the peak", -14, -20, 2, 0, 12, -2.2f, false},
      {"RMS branch stronger than a crest-3 peak", -14, -20, 2, 0, 3, -2.2f, false},
      {"knee 8, 10 dB under", -30, -20, 2, 8, 0, 0.0f, true},
      {"knee 8, lower end", -24, -20, 2, 8, 0, 0.0f, false},
      {"knee 8, at the threshold", -20, -20, 2, 8, 0, -0.5f, false},
      {"knee 8, upper end", -16, -20, 2, 8, 0, -2.0f, false},
      {"knee 8, above", -10, -20, 2, 8, 0, -5.0f, false},
      {"ratio 4", -10, -20, 4, 0, 0, -7.5f, false},
      {"ratio 19", -10, -20, 19, 0, 0, -10.0f * (1.0f - 1.0f / 19.0f), false},
      {"ratio 20 gives slope 0.95", -10, -20, 20, 0, 0, -9.5f, false},
      {"ratio 50 gives slope 0.95", -10, -20, 50, 0, 0, -9.5f, false},
      {"ratio 1 never reduces", 0, -48, 1, 0, 0, 0.0f, true},
      {"ratio below 1 is 1", 0, -48, 0.5f, 0, 0, 0.0f, true},
      {"threshold below -48 is -48", -28, -60, 2, 0, 0, -10.0f, false},
      {"threshold above 0 is 0", 6, 6, 2, 0, 0, -3.0f, false},
      {"crest below -3 is -3", -14, -20, 2, 0, -10, -4.5f, false},
      {"knee above 24 is 24", -20, -20, 2, 30, 0, -1.5f, false},
  };
  for (const Case& c : cases) {
    SorvantaParams p = hardKnee();
    p.threshold = c.threshold;
    p.ratio = c.ratio;
    p.kneeDb = c.knee;
    p.peakCrestDb = c.crest;
    const float level = test::dbToLinear(c.levelDb);
    // One second of DC is about a hundred 10 ms attack constants, so the last output sample shows
    // the settled gain.
    const Channels in = test::constant(level, 48000);
    auto dsp = test::preparedDsp(kFs);
    const Channels out = render(*dsp, in, p);
    for (int ch = 0; ch < 2; ++ch) {
      const float y = out[ch].back();
      EXPECT_NEAR(test::linearToDb(y / level), c.expectedDb, 0.01) << c.name;
      if (c.unity) {
        // The input is constant, so the delay has no effect on this comparison. Equal bits mean
        // that the gain was exactly 1 and not merely within the tolerance above.
        EXPECT_EQ(bitsOf(y), bitsOf(level)) << c.name;
      }
    }
    // The meter has to agree with the gain measured from the audio, including its sign: reduction
    // is reported as a negative number of dB.
    EXPECT_NEAR(dsp->gainReductionDb(0), c.expectedDb, 0.01) << c.name;
  }
}

// A step to -14 dBFS DC and back down: the peak branch attacks with ATTACK, the RMS branch holds the
// release with RELEASE while the peak branch (AUTO RELEASE: 0.38 x RELEASE) has nearly let go.
TEST(CompressorEnvelopes, ReductionAtChosenMillisecondsOfAttackAndRelease) {
  const float loud = test::dbToLinear(-14.0f), quiet = test::dbToLinear(-40.0f);
  // The loud part starts after 100 ms and lasts one second, long enough to settle. That leaves 2.9
  // s of quiet, some 24 release constants of 120 ms, for the gain to return to exactly 1.
  const int stepAt = 4800, dropAt = 4800 + 48000;
  Channels in = test::constant(quiet, 4 * 48000);
  for (auto& ch : in)
    for (int i = stepAt; i < dropAt; ++i) ch[i] = loud;
  auto dsp = test::preparedDsp(kFs);
  const Channels out = render(*dsp, in, hardKnee());
  // Without look-ahead the gain is delayed together with the audio, so the sample 144 later
  // carries the gain the detector reached at inputIndex. Indices given here are therefore in
  // detector time, and the division uses the level that was present then.
  const auto reductionAt = [&](int inputIndex) {
    return test::linearToDb(out[0][inputIndex + 144] / in[0][inputIndex]);
  };
  EXPECT_EQ(reductionAt(stepAt - 1), 0.0);
  // After 480 samples the reduction should be 63 % of the settled 3 dB, about -1.9 dB, which shows
  // that the smoothing is exponential in dB.
  EXPECT_NEAR(reductionAt(stepAt + 480), -3.0 * (1.0 - std::exp(-1.0)), 0.03);  // one 10 ms attack constant
  EXPECT_NEAR(reductionAt(dropAt - 1), -3.0, 0.01);
  // 120 ms into the release: the RMS branch from -2.2 dB has one time constant behind it; the peak
  // branch alone would be at -3 x exp(-120 / 45.6) = -0.22 dB.
  EXPECT_NEAR(reductionAt(dropAt + 5760), -2.2 * std::exp(-1.0), 0.03);
  // Fully released the gain is exactly 1 again.
  EXPECT_EQ(bitsOf(out[0].back()), bitsOf(quiet));
}

// ---------------------------------------------------------------------------------------------------------
// Look-ahead

TEST(CompressorLookAhead, MovesTheGainLatencySamplesEarlierAndKeepsTheDelay) {
  const test::Clip snare = test::readClip("hit_snare.wav");
  ASSERT_EQ(snare.channels.size(), 2u);
  // A -60 dBFS DC bed under the clip makes the gain visible in every output sample, also before the hit.
  Channels in = snare.channels;
  for (auto& ch : in)
    for (float& x : ch) x += 1.0f / 1024.0f;
  // The index counts from the start of the clip. The DC bed added above does not change where the
  // hit begins.
  const int hit = 48000;  // first non-zero sample of the clip

  // Both arrays are indexed by the lookAhead flag itself, 0 for off and 1 for on.
  long onset[2];
  Channels out[2];
  for (const bool lookAhead : {false, true}) {
    SorvantaParams p;
    p.lookAhead = lookAhead;
    auto dsp = test::preparedDsp(snare.sampleRate);
    // The latency must not depend on look-ahead, and 144 also confirms that the clip is at the
    // rate the literal indices assume.
    ASSERT_EQ(dsp->getLatencySamples(), 144);
    out[lookAhead] = render(*dsp, in, p);
    // Onsets are output indices: without look-ahead sample 48000 of the clip leaves at 48144.
    onset[lookAhead] = firstReduced(out[lookAhead], in, 144);
    ASSERT_GT(onset[lookAhead], 0) << "the snare is never compressed";
  }
  EXPECT_GE(onset[false], hit + 144) << "reduction before the hit reaches the output";
  EXPECT_GE(onset[true], hit) << "reduction before the hit reaches the detector";
  // Exactly 144, not roughly: the gain curve is the same in both runs and only its position
  // against the audio moves. The two bounds above allow the earliest onsets of 48144 and 48000,
  // the second being the moment the hit enters the detector while it is still in the delay line.
  EXPECT_EQ(onset[false] - onset[true], 144);
  // The first 2 ms of the hit at the output are held lower with the gain already moving.
  float peak[2] = {0, 0};
  for (const bool lookAhead : {false, true})
    for (int i = hit + 144; i < hit + 144 + 96; ++i)
      peak[lookAhead] = std::max(peak[lookAhead], std::fabs(out[lookAhead][0][i]));
  EXPECT_LT(peak[true], peak[false]);
}

// ---------------------------------------------------------------------------------------------------------
// Channels: mono, more than two, link, mid/side

TEST(CompressorChannels, MonoProcessesChannelZeroAloneAndIgnoresMidSideAndLink) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  ASSERT_EQ(drums.channels.size(), 2u);
  const Channels in{drums.channels[0]};  // one buffer: any access to a second one is out of bounds
  // The first of the four switch combinations fills this and the others must match it to the bit.
  Channels reference;
  for (const bool midSide : {false, true}) {
    for (const bool link : {false, true}) {
      SorvantaParams p;
      p.midSide = midSide;
      p.stereoLink = link;
      auto dsp = test::preparedDsp(kFs);
      const Channels out = render(*dsp, in, p);
      ASSERT_EQ(out.size(), 1u);
      if (reference.empty()) {
        reference = out;
        // Without real compression the four runs would agree trivially, as they would all be plain
        // delays.
        EXPECT_GT(firstReduced(out, in, 144), 0) << "the groove must be compressed";
      }
      EXPECT_EQ(firstDifference(out[0], reference[0]), -1) << "midSide " << midSide << " link " << link;
      // The meters of the absent channel have to stay at zero instead of copying channel 0.
      EXPECT_EQ(dsp->gainReductionDb(1), 0.0f);
      EXPECT_EQ(dsp->inputPeak(1), 0.0f);
    }
  }
}

TEST(CompressorChannels, ChannelsFromTwoOnAreNeitherReadNorWritten) {
  constexpr float kSentinel = 12345.0f;
  const int frames = 9600;
  Channels in = test::sine(0.01f, 440.0, kFs, frames, 2);  // far below threshold
  // Full-scale material goes in channels 2 and 3. If the detector or the meters read either of
  // them, the quiet first pair would be reduced or the meter bits below would differ from the
  // two-channel run.
  const Channels loud = test::sine(1.0f, 100.0, kFs, frames, 2);
  Channels in4 = in;
  in4.insert(in4.end(), loud.begin(), loud.end());
  // The sentinel is far outside any level the processor could produce from these inputs, so one
  // written sample is enough to be noticed.
  Channels out4 = test::constant(kSentinel, frames, 4);

  SorvantaParams p;
  p.midSide = true;
  auto dsp4 = test::preparedDsp(kFs);
  std::vector<const float*> inPtr{in4[0].data(), in4[1].data(), in4[2].data(), in4[3].data()};
  std::vector<float*> outPtr{out4[0].data(), out4[1].data(), out4[2].data(), out4[3].data()};
  dsp4->process(inPtr.data(), outPtr.data(), 4, frames, p);

  auto dsp2 = test::preparedDsp(kFs);
  // Passing the full length as slice size gives the reference the same single call that the
  // four-channel processor received.
  const Channels out2 = render(*dsp2, in, p, frames);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(firstDifference(out4[c], out2[c]), -1) << c;
  for (int c = 2; c < 4; ++c)
    for (float y : out4[c]) ASSERT_EQ(y, kSentinel) << "channel " << c << " written";
  EXPECT_EQ(meterBits(*dsp4), meterBits(*dsp2));
}

// One channel is the other scaled by 2^-7 (exact in floating point): linked, both get the loud channel's
// gain to the bit; unlinked, the quiet one (42 dB under the groove) passes untouched.
TEST(CompressorChannels, LinkAppliesTheLouderChannelsGainToBothUnlinkedEachItsOwn) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  ASSERT_EQ(drums.channels.size(), 2u);
  constexpr float kScale = 1.0f / 128.0f;
  // Both orders are tried so that a link which merely took its gain from channel 0 would fail.
  for (const int loudChannel : {0, 1}) {
    const int quietChannel = 1 - loudChannel;
    Channels in(2);
    in[loudChannel] = drums.channels[0];
    in[quietChannel] = drums.channels[0];
    for (float& x : in[quietChannel]) x *= kScale;

    SorvantaParams p;
    auto monoDsp = test::preparedDsp(kFs);
    // The loud channel alone in mono is the yardstick: the linked pair must get exactly this gain,
    // and so must the unlinked loud channel.
    const Channels mono = render(*monoDsp, Channels{in[loudChannel]}, p);

    p.stereoLink = true;
    auto linkedDsp = test::preparedDsp(kFs);
    const Channels linked = render(*linkedDsp, in, p);
    EXPECT_EQ(firstDifference(linked[loudChannel], mono[0]), -1) << "linked gain is not the louder channel's";
    // Multiplying by a power of two only shifts the exponent, so scaling the loud output gives the
    // same bits as applying the same gain to the scaled input. A difference therefore means a
    // different gain, not rounding.
    std::vector<float> scaled = linked[loudChannel];
    for (float& y : scaled) y *= kScale;
    EXPECT_EQ(firstDifference(linked[quietChannel], scaled), -1) << "loud channel " << loudChannel;
    EXPECT_GE(firstDifference(linked[quietChannel], delayed(in[quietChannel], 144)), 0)
        << "the quiet channel is not reduced while linked";

    p.stereoLink = false;
    auto unlinkedDsp = test::preparedDsp(kFs);
    const Channels unlinked = render(*unlinkedDsp, in, p);
    EXPECT_EQ(firstDifference(unlinked[quietChannel], delayed(in[quietChannel], 144)), -1);
    EXPECT_EQ(firstDifference(unlinked[loudChannel], mono[0]), -1) << "the loud channel saw the other";
    // A result of 0 or more means that a difference was found. It shows that the loud channel
    // really was compressed, so its match with the mono run is not just two plain delays agreeing.
    EXPECT_GE(firstDifference(unlinked[loudChannel], delayed(in[loudChannel], 144)), 0);
    EXPECT_EQ(unlinkedDsp->gainReductionDb(quietChannel), 0.0f);
  }
}

// Identical channels are all mid (side 0); opposite channels are all side. Either way the coded channel is
// the signal itself, so the result is mono processing of it, to the bit.
TEST(CompressorChannels, MidSideCodesTheChannelsAndCompressesEachAlone) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  ASSERT_EQ(drums.channels.size(), 2u);
  const std::vector<float>& x = drums.channels[0];
  auto monoDsp = test::preparedDsp(kFs);
  SorvantaParams p;
  p.midSide = true;
  // midSide is set here too, but with a single channel it has no effect, so this is ordinary
  // compression of x.
  const Channels mono = render(*monoDsp, Channels{x}, p);
  ASSERT_GT(firstReduced(mono, Channels{x}, 144), 0);

  auto midDsp = test::preparedDsp(kFs);
  const Channels mid = render(*midDsp, Channels{x, x}, p);
  EXPECT_EQ(firstDifference(mid[0], mono[0]), -1);
  EXPECT_EQ(firstDifference(mid[1], mono[0]), -1);
  // In mid/side mode the meter index follows the coded channels, 0 for mid and 1 for side.
  EXPECT_EQ(midDsp->gainReductionDb(1), 0.0f) << "the silent side was reduced";

  std::vector<float> negated = x;
  for (float& v : negated) v = -v;
  auto sideDsp = test::preparedDsp(kFs);
  const Channels side = render(*sideDsp, Channels{x, negated}, p);
  EXPECT_EQ(firstDifference(side[0], mono[0]), -1);
  // Compared by value, not by bits, because a silent stretch may decode to either sign of zero in
  // the negated channel.
  for (size_t i = 0; i < side[1].size(); ++i) ASSERT_EQ(side[1][i], -mono[0][i]) << i;  // +0 and -0 alike
  EXPECT_EQ(sideDsp->gainReductionDb(0), 0.0f) << "the silent mid was reduced";

  // On true stereo the coding changes the result.
  auto leftRight = test::preparedDsp(kFs);
  auto coded = test::preparedDsp(kFs);
  SorvantaParams lr = p;
  lr.midSide = false;
  const Channels leftRightOut = render(*leftRight, drums.channels, lr);
  // The earlier checks would still hold if the mode did nothing to such symmetric inputs. Here
  // left and right differ, so the coded and uncoded runs have to part.
  EXPECT_GE(firstDifference(leftRightOut[0], render(*coded, drums.channels, p)[0]), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Output stage: delta, mix, output gain

TEST(CompressorOutput, DeltaBelowThresholdIsExactSilence) {
  const test::Clip pad = test::readClip("pad_chorus.wav");
  for (const bool midSide : {false, true}) {
    SorvantaParams p;
    p.threshold = 0.0f;
    p.delta = true;
    p.midSide = midSide;
    auto dsp = test::preparedDsp(kFs);
    const Channels out = render(*dsp, pad.channels, p);
    // Demanding bits equal to 0 accepts only positive zero. Subtracting a sample from itself gives
    // exactly that, but only when the gain is exactly 1; a rounding residue or a negative zero
    // would fail.
    for (const auto& ch : out)
      for (size_t i = 0; i < ch.size(); ++i)
        ASSERT_EQ(bitsOf(ch[i]), 0u) << "midSide " << midSide << " at " << i;
  }
}

TEST(CompressorOutput, DeltaIsWhatTheCompressorRemovesWithoutMakeupOutputOrMix) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  SorvantaParams p;
  auto normalDsp = test::preparedDsp(kFs);
  const Channels normal = render(*normalDsp, drums.channels, p);
  p.delta = true;
  auto deltaDsp = test::preparedDsp(kFs);
  const Channels delta = render(*deltaDsp, drums.channels, p);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> dry = delayed(drums.channels[c], 144);
    // The delta is the delayed input minus the compressed signal, so the two outputs must add up
    // to the input again. The tolerance covers the rounding of the separate float operations.
    for (size_t i = 0; i < dry.size(); ++i) ASSERT_NEAR(normal[c][i] + delta[c][i], dry[i], 1e-6f) << i;
  }
  // delta is still on, and the three controls that would alter the normal output are now moved.
  // The result must keep the bits of the plain delta run.
  p.outputDb = 6.0f;
  p.autoGain = true;
  p.mixPct = 30.0f;
  auto otherDsp = test::preparedDsp(kFs);
  const Channels other = render(*otherDsp, drums.channels, p);
  // This makes sure there was make-up gain to leak; with none, the equality below would say
  // nothing about it.
  ASSERT_GT(otherDsp->makeupGainDb(), 0.5f);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(firstDifference(other[c], delta[c]), -1) << c;
}

TEST(CompressorOutput, MixZeroReturnsTheDelayedInputAndMakeupNeverReachesTheDry) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  SorvantaParams p;
  p.threshold = -40.0f;
  p.ratio = 10.0f;
  p.autoGain = true;
  p.mixPct = 0.0f;
  auto dsp = test::preparedDsp(kFs);
  const Channels out = render(*dsp, drums.channels, p);
  // With no wet share the output must equal the delayed input bit for bit, even though the
  // compressor behind it is working hard, as the next two checks establish.
  EXPECT_EQ(firstReduced(out, drums.channels, 144), -1);
  EXPECT_GT(dsp->makeupGainDb(), 6.0f) << "heavy compression should bring make-up";
  EXPECT_LT(dsp->gainReductionDb(0), -3.0f);

  // The dry part still gets the output gain (and only that).
  p.outputDb = 6.0f;
  auto gainDsp = test::preparedDsp(kFs);
  const Channels gained = render(*gainDsp, drums.channels, p);
  // 6 dB is a factor of about 1.9953. Any make-up in the dry path would add at least another 6 dB
  // and miss the tolerance widely.
  const double expected = std::pow(10.0, 6.0 / 20.0);
  for (size_t i = 144; i < gained[0].size(); ++i) {
    const float x = drums.channels[0][i - 144];
    // Small samples are skipped because the quotient would be undefined at zero and dominated by
    // rounding just above it.
    if (std::fabs(x) > 1e-3f) {
      ASSERT_NEAR(gained[0][i] / x, expected, 1e-5) << i;
    }
  }
}

TEST(CompressorOutput, ParallelMixBlendsWetAndDry) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  SorvantaParams p;
  p.threshold = -30.0f;
  p.ratio = 4.0f;
  auto wetDsp = test::preparedDsp(kFs);
  const Channels wet = render(*wetDsp, drums.channels, p);
  p.mixPct = 50.0f;
  auto mixDsp = test::preparedDsp(kFs);
  const Channels mixed = render(*mixDsp, drums.channels, p);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> dry = delayed(drums.channels[c], 144);
    // At 50 % the output is the mean of the fully wet run and the delayed input, which also shows
    // that both paths are aligned in time; an offset between them would comb-filter the sum.
    for (size_t i = 0; i < dry.size(); ++i) ASSERT_NEAR(mixed[c][i], 0.5f * (wet[c][i] + dry[i]), 1e-6f) << i;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Coefficient keys and the detector filter switch

// The same clip with the controls changed after 100 slices: a change within the key's rounding step must
// leave every output bit alone, one past it must show.
TEST(CompressorConfigure, CoefficientsChangeOnlyWhenARoundedKeyChanges) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  struct Case {
    const char* name;
    bool autoRelease;
    void (*change)(SorvantaParams&);
    bool same;
  };
  // Each pair sits on either side of a rounding boundary. Attack is rounded to 0.01 ms, so 10.004
  // stays 10.00 and 10.006 becomes 10.01. Both releases are rounded to whole milliseconds: 120.4
  // stays 120 and 120.6 becomes 121. The rows for the peak release need auto release off, since
  // that control is not used otherwise.
  const Case cases[] = {
      {"attack 10 -> 10.004 ms", true, [](SorvantaParams& p) { p.attackMs = 10.004f; }, true},
      {"attack 10 -> 10.006 ms", true, [](SorvantaParams& p) { p.attackMs = 10.006f; }, false},
      {"release 120 -> 120.4 ms", true, [](SorvantaParams& p) { p.releaseMs = 120.4f; }, true},
      {"release 120 -> 120.6 ms", true, [](SorvantaParams& p) { p.releaseMs = 120.6f; }, false},
      {"release peak 83 -> 83.4 ms", false, [](SorvantaParams& p) { p.releasePeakMs = 83.4f; }, true},
      {"release peak 83 -> 83.6 ms", false, [](SorvantaParams& p) { p.releasePeakMs = 83.6f; }, false},
      {"release peak unused with auto release", true,
       [](SorvantaParams& p) { p.releasePeakMs = 500.0f; }, true},
      {"auto release off", true, [](SorvantaParams& p) { p.autoRelease = false; }, false},
  };
  for (const Case& c : cases) {
    SorvantaParams base;
    base.autoRelease = c.autoRelease;
    SorvantaParams changed = base;
    c.change(changed);
    auto steady = test::preparedDsp(kFs);
    auto moved = test::preparedDsp(kFs);
    const Channels a = render(*steady, drums.channels, base);
    // The callback receives the slice index, so the new settings take effect at sample 100 x 512 =
    // 51200.
    const Channels b = render(
        *moved, drums.channels, [&](int k) { return k < 100 ? base : changed; }, [](int) { return 512; });
    const long diff = firstDifference(a[0], b[0]);
    // A difference before sample 51200 would mean that the runs already diverged under identical
    // settings, so its position is checked and not only its existence.
    if (c.same)
      EXPECT_EQ(diff, -1) << c.name;
    else
      EXPECT_GE(diff, 100 * 512) << c.name;
  }
}

// DC at -10 dBFS, 10 dB over the threshold: it compresses only while the detector filter is off.
TEST(CompressorConfigure, DetectorFilterIsOffAtTwentyHertzAndOnOnlyAboveTwentyPointFive) {
  const float level = test::dbToLinear(-10.0f);
  const Channels in = test::constant(level, 3 * 48000);
  const struct {
    float hz;
    bool filtered;
  } cases[] = {{20.0f, false}, {20.4f, false}, {20.5f, false}, {20.6f, true}, {21.0f, true}, {60.0f, true}};
  // The rule is strictly above 20.5 Hz, so 20.5 itself still counts as off. With the filter on,
  // the DC step passes only as a transient, and after it the gain must be back at exactly 1; with
  // it off, 10 dB over at 2:1 leaves -5 dB.
  for (const auto& c : cases) {
    SorvantaParams p = hardKnee();
    p.scHpfHz = c.hz;
    auto dsp = test::preparedDsp(kFs);
    const Channels out = render(*dsp, in, p);
    if (c.filtered)
      EXPECT_EQ(bitsOf(out[0].back()), bitsOf(level)) << c.hz << " Hz: DC reached the detector";
    else
      EXPECT_NEAR(test::linearToDb(out[0].back() / level), -5.0, 0.01) << c.hz << " Hz";
  }
  // Switching while running: 60 Hz filters the DC away, 20 Hz lets it through again.
  SorvantaParams p = hardKnee();
  auto dsp = test::preparedDsp(kFs);
  // The lambda changes the captured p in place and returns a copy. The switch comes at sample 150
  // x 512 = 76800, leaving 1.4 s for the reduction to settle again.
  const Channels out = render(*dsp, in, [&](int k) { p.scHpfHz = k < 150 ? 60.0f : 20.0f; return p; },
                              [](int) { return 512; });
  // This is the last output sample before the switch.
  EXPECT_EQ(bitsOf(out[0][150 * 512 - 1]), bitsOf(level));
  EXPECT_NEAR(test::linearToDb(out[0].back() / level), -5.0, 0.01);
}

// ---------------------------------------------------------------------------------------------------------
// Smoothing and lifecycle

TEST(CompressorSmoothing, PrimedAfterResetGlidingAfterAChange) {
  const float level = test::dbToLinear(-20.0f);
  const Channels in = test::constant(level, 48000);
  SorvantaParams p;
  // At this threshold the -20 dBFS signal is never compressed, so the only gain in the output is
  // the smoothed output gain.
  p.threshold = 0.0f;
  p.outputDb = 6.0f;
  auto dsp = test::preparedDsp(kFs);
  // First slice at +6 dB: every delayed sample carries the full gain from the start.
  const Channels first = render(*dsp, test::constant(level, 4800), p);
  // Equal bits across the slice prove that the smoother began at its target; a glide from 0 dB
  // would make the early samples differ.
  for (size_t i = 144; i < first[0].size(); ++i) ASSERT_EQ(bitsOf(first[0][i]), bitsOf(first[0][144])) << i;
  EXPECT_NEAR(test::linearToDb(first[0][144] / level), 6.0, 1e-4);

  // Then 0 dB: a 30 ms glide.
  p.outputDb = 0.0f;
  // The same processor continues without a reset, so its delay line still holds this constant
  // level and the gain can be read from index 0 without a 144 sample offset.
  const Channels glide = render(*dsp, in, p);
  const auto gainDb = [&](int i) { return test::linearToDb(glide[0][i] / level); };
  EXPECT_GT(gainDb(0), 5.99);
  // 30 ms is 1440 samples, so index 1439 is the result of the 1440th step, one time constant in: 6
  // / e = 2.21 dB. One constant later it is 0.81 dB. Expecting this in dB means that the glide
  // runs in dB, not in linear gain.
  EXPECT_NEAR(gainDb(1439), 6.0 * std::exp(-1.0), 0.01);
  EXPECT_NEAR(gainDb(2879), 6.0 * std::exp(-2.0), 0.01);
  EXPECT_NEAR(gainDb(47999), 0.0, 1e-4);

  // Reset: the delay line is empty again and the next slice starts at its targets without a glide.
  p.outputDb = -6.0f;
  dsp->reset();
  const Channels after = render(*dsp, test::constant(level, 4800), p);
  // The earlier runs left audio in the delay line, so zeros here show that the reset cleared it.
  for (int i = 0; i < 144; ++i) ASSERT_EQ(bitsOf(after[0][i]), 0u) << i;
  for (size_t i = 144; i < after[0].size(); ++i) ASSERT_EQ(bitsOf(after[0][i]), bitsOf(after[0][144])) << i;
  EXPECT_NEAR(test::linearToDb(after[0][144] / level), -6.0, 1e-4);
}

// Everything a mastering session touches, so that every piece of state takes part.
SorvantaParams busyParams() {
  SorvantaParams p;
  p.threshold = -30.0f;
  p.ratio = 4.0f;
  p.scHpfHz = 90.0f;
  p.outputDb = 2.0f;
  p.mixPct = 80.0f;
  p.lookAhead = true;
  p.midSide = true;
  p.autoGain = true;
  return p;
}

TEST(CompressorLifecycle, ResetLeavesTheProcessorAsAFreshlyPreparedOne) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  // The first two seconds serve only to fill the state; the rest of the clip is what the two
  // processors are compared on.
  const Channels head{std::vector<float>(drums.channels[0].begin(), drums.channels[0].begin() + 96000),
                      std::vector<float>(drums.channels[1].begin(), drums.channels[1].begin() + 96000)};
  const Channels tail{std::vector<float>(drums.channels[0].begin() + 96000, drums.channels[0].end()),
                      std::vector<float>(drums.channels[1].begin() + 96000, drums.channels[1].end())};
  const SorvantaParams p = busyParams();
  auto used = test::preparedDsp(kFs);
  render(*used, head, p);
  used->reset();
  const Channels afterReset = render(*used, tail, p);
  auto fresh = test::preparedDsp(kFs);
  const Channels reference = render(*fresh, tail, p);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 144; ++i) EXPECT_EQ(bitsOf(afterReset[c][i]), 0u) << i;
    EXPECT_EQ(firstDifference(afterReset[c], reference[c]), -1) << c;
  }
  // Meters are part of the state that a reset has to restore, and equal audio alone would not
  // reveal a stale peak or reduction reading.
  EXPECT_EQ(meterBits(*used), meterBits(*fresh));
}

TEST(CompressorLifecycle, RateChangeLeavesTheProcessorAsAFreshlyPreparedOne) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  const SorvantaParams p = busyParams();
  auto changed = test::preparedDsp(44100.0f);
  EXPECT_EQ(changed->getLatencySamples(), 132);
  render(*changed, drums.channels, p);
  // prepare is called on a processor that has already run, so it must clear the old state as well
  // as recompute what depends on the rate. The clip is fed sample for sample at both rates; no
  // resampling is involved.
  changed->prepare(96000.0f);
  EXPECT_EQ(changed->getLatencySamples(), 288);
  EXPECT_EQ(changed->getSampleRate(), 96000.0f);
  const Channels out = render(*changed, drums.channels, p);
  auto fresh = test::preparedDsp(96000.0f);
  const Channels reference = render(*fresh, drums.channels, p);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(firstDifference(out[c], reference[c]), -1) << c;
  EXPECT_EQ(meterBits(*changed), meterBits(*fresh));
}

TEST(CompressorLifecycle, SliceLengthDoesNotChangeTheResult) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  for (const SorvantaParams& p : {SorvantaParams{}, busyParams()}) {
    auto whole = test::preparedDsp(kFs);
    const Channels reference = render(*whole, drums.channels, p, 512);
    // A fixed seed keeps the random slice lengths the same from run to run, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    // The second generator wraps modulo 2^32 by unsigned arithmetic. Its top 12 bits give 0 to
    // 4095, so lengths range from 1 to 4096 frames and rarely align with the 512 of the reference.
    const std::function<int(int)> sizes[] = {
        [](int) { return 1; },
        [&](int) { seed = seed * 1664525u + 1013904223u; return 1 + static_cast<int>(seed >> 20) % 4096; },
    };
    for (const auto& blockFrames : sizes) {
      auto sliced = test::preparedDsp(kFs);
      const Channels out = render(*sliced, drums.channels, [&](int) { return p; }, blockFrames);
      for (int c = 0; c < 2; ++c) EXPECT_EQ(firstDifference(out[c], reference[c]), -1) << c;
      EXPECT_EQ(meterBits(*sliced), meterBits(*whole));
    }
  }
}

TEST(CompressorLifecycle, InPlaceBuffersGiveTheSameResultAsSeparateOnes) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  for (const SorvantaParams& p : {SorvantaParams{}, busyParams()}) {
    auto separate = test::preparedDsp(kFs);
    const Channels reference = render(*separate, drums.channels, p);
    Channels buffers = drums.channels;
    auto inPlace = test::preparedDsp(kFs);
    const int frames = static_cast<int>(buffers[0].size());
    for (int start = 0; start < frames; start += 512) {
      float* ptr[2] = {buffers[0].data() + start, buffers[1].data() + start};
      // Input and output share the same pointers, so process has to finish reading a sample before
      // overwriting its place. The last slice is shortened to the frames that remain.
      inPlace->process(ptr, ptr, 2, std::min(512, frames - start), p);
    }
    for (int c = 0; c < 2; ++c) EXPECT_EQ(firstDifference(buffers[c], reference[c]), -1) << c;
    EXPECT_EQ(meterBits(*inPlace), meterBits(*separate));
  }
}

TEST(CompressorLifecycle, EmptySlicesWriteNothing) {
  auto dsp = test::preparedDsp(kFs);
  const float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  const float* inPtr[2] = {in, in};
  float* outPtr[2] = {out, out};
  // Three calls cover no frames, no channels, and negative values for both. Each must return
  // before touching the outputs or the state.
  dsp->process(inPtr, outPtr, 2, 0, SorvantaParams{});
  dsp->process(inPtr, outPtr, 0, 4, SorvantaParams{});
  dsp->process(inPtr, outPtr, -1, -1, SorvantaParams{});
  for (float y : out) EXPECT_EQ(y, 7.0f);
  // A processor that has never processed anything is the reference, so even the meters must not
  // have been updated by the empty calls.
  EXPECT_EQ(meterBits(*dsp), meterBits(*test::preparedDsp(kFs)));
}

TEST(CompressorLifecycle, ProcessBeforePrepareStaysFinite) {
  // Built directly rather than through preparedDsp, so it runs on whatever the constructor set up.
  SorvantaDSP dsp;
  const Channels in = test::sine(0.9f, 1000.0, kFs, 1024);
  const Channels out = render(dsp, in, SorvantaParams{});
  for (const auto& ch : out)
    for (float y : ch) ASSERT_TRUE(std::isfinite(y));
}

// ---------------------------------------------------------------------------------------------------------
// Bad input

TEST(CompressorBadInput, NonFiniteSampleIsReadAsZero) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  struct Case {
    const char* name;
    float bad;
    int channel, count;
    bool midSide;
  };
  const Case cases[] = {
      {"NaN left", kNaN, 0, 1, false},
      {"+inf right", kInf, 1, 1, false},
      {"-inf left, mid/side", -kInf, 0, 1, true},
      {"100 NaNs right, mid/side", kNaN, 1, 100, true},
      {"signalling NaN left", std::numeric_limits<float>::signaling_NaN(), 0, 1, false},
  };
  const int at = 30000;  // inside a loud passage
  for (const Case& c : cases) {
    // The reference gets zeros exactly where the other copy gets bad samples. In mid/side mode one
    // bad input would spread to both coded channels, so the replacement has to happen before the
    // coding; zeroing afterwards would also lose the good channel's contribution.
    Channels bad = drums.channels, zeroed = drums.channels;
    for (int i = at; i < at + c.count; ++i) {
      bad[c.channel][i] = c.bad;
      zeroed[c.channel][i] = 0.0f;
    }
    SorvantaParams p;
    p.midSide = c.midSide;
    // Auto gain is on so that the slowly moving make-up state takes part, where a single NaN would
    // otherwise persist long after the bad sample.
    p.autoGain = true;
    auto badDsp = test::preparedDsp(kFs);
    auto zeroDsp = test::preparedDsp(kFs);
    const Channels out = render(*badDsp, bad, p);
    const Channels reference = render(*zeroDsp, zeroed, p);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(firstDifference(out[ch], reference[ch]), -1) << c.name;
    EXPECT_EQ(meterBits(*badDsp), meterBits(*zeroDsp)) << c.name;
    for (float m : meters(*badDsp)) EXPECT_TRUE(std::isfinite(m)) << c.name;
  }
}

TEST(CompressorBadInput, DenormalInputPassesAndNeverCompresses) {
  Channels in = test::constant(0.0f, 9600);
  for (size_t i = 0; i < in[0].size(); ++i) {
    // Both channels hold values below the smallest normal float, about 1.18e-38: alternating signs
    // on the left, and zero to six times the smallest representable step on the right.
    in[0][i] = (i % 2 ? 1e-40f : -1e-40f);
    in[1][i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 7);
  }
  SorvantaParams p;
  // The lowest threshold and the steepest slope are the settings most likely to compress something
  // by mistake.
  p.threshold = -48.0f;
  p.ratio = 20.0f;
  auto dsp = test::preparedDsp(kFs);
  const Channels out = render(*dsp, in, p);
  EXPECT_EQ(firstReduced(out, in, 144), -1);
  // As the shell renders: flush-to-zero and denormals-are-zero.
  const FlushToZeroGuard guard;
  // The guard lives until the end of the test, so it covers both the rendering and the checks.
  // Denormals may now become zero, so the output is only bounded and not compared with the input.
  auto flushed = test::preparedDsp(kFs);
  const Channels flushedOut = render(*flushed, in, p);
  for (const auto& ch : flushedOut)
    for (float y : ch) ASSERT_LE(std::fabs(y), 1e-38f);
  EXPECT_EQ(flushed->gainReductionDb(0), 0.0f);
}

// The controls the processor limits (the detector cutoff comes limited from the parameter store; a NaN
// cutoff is simply not above 20.5 Hz).
TEST(CompressorBadInput, NonFiniteControlsAreLimited) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  for (const float bad : {kNaN, kInf, -kInf}) {
    SorvantaParams p;
    // The bad value goes into all these controls at once, so one that passes through unlimited
    // would reach the gain or a smoother and show up as a non-finite sample or meter. Only
    // finiteness is checked, not which limit was chosen.
    p.threshold = p.ratio = p.attackMs = p.releaseMs = p.kneeDb = bad;
    p.outputDb = p.mixPct = p.peakCrestDb = p.releasePeakMs = bad;
    p.scHpfHz = kNaN;
    auto dsp = test::preparedDsp(kFs);
    const Channels out = render(*dsp, drums.channels, p);
    for (const auto& ch : out)
      for (float y : ch) ASSERT_TRUE(std::isfinite(y)) << bad;
    for (float m : meters(*dsp)) EXPECT_TRUE(std::isfinite(m)) << bad;
  }
}

}  // namespace
}  // namespace oru
