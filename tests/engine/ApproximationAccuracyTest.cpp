// The processor's fast logarithms and powers against the C library's (the reference the processor
// selects with useReferenceMath): the approximations themselves, then the whole engine on every bundled
// clip under a spread of settings, where no output sample may move by more than 1e-6 and the exact
// results (no reduction, delta silence, the dry part of a mix) must stay exact. Last, the plug-in's
// meters, which take their logarithms with the processor's policy.
#include "TestSignals.h"

#include <Coefficients.h>
#include <EngineMath.h>
#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace oru {
namespace {

using test::Channels;

// scale * log10(x) for four values at once with each policy.
std::vector<float> levels(bool fast, const float (&x)[4], float scale) {
  const Float4 in = _mm_loadu_ps(x);
  alignas(16) float out[4];
  _mm_store_ps(out, fast ? FastMath::scaledLog10(in, scale) : LibmMath::scaledLog10(in, scale));
  return {out[0], out[1], out[2], out[3]};
}

float ulpOf(float v) {
  const float a = std::fabs(v);
  return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

// ---------------------------------------------------------------------------------------------------------
// The approximations

// Floats from 1e-14 (the mean-square floor) to 16, a run of four consecutive ones every 148: within 6
// units in the last place of the larger of the result and 1, and 3 units where the result is at least
// 6 dB from 0 (the library's own log10f is up to 2 units from the true value).
TEST(FastMath, LogarithmsStayWithinAFewUnitsOfTheLibrary) {
  const float lo = 1e-14f, hi = 16.0f;
  uint32_t first, last;
  std::memcpy(&first, &lo, 4);
  std::memcpy(&last, &hi, 4);
  for (const float scale : {10.0f, 20.0f}) {
    double worst = 0, worstAway = 0;
    float worstAt = 0;
    for (uint32_t bits = first; bits + 3 <= last; bits += 4 * 37) {
      float x[4];
      for (int k = 0; k < 4; ++k) {
        const uint32_t b = bits + static_cast<uint32_t>(k);
        std::memcpy(&x[k], &b, 4);
      }
      const std::vector<float> fast = levels(true, x, scale), reference = levels(false, x, scale);
      for (int k = 0; k < 4; ++k) {
        const double units = std::fabs(fast[k] - reference[k]) / ulpOf(std::max(std::fabs(reference[k]), 1.0f));
        if (units > worst) {
          worst = units;
          worstAt = x[k];
        }
        if (std::fabs(reference[k]) >= 6.0f) worstAway = std::max(worstAway, units);
      }
    }
    EXPECT_LE(worst, 6.0) << "scale " << scale << ", at " << worstAt;
    EXPECT_LE(worstAway, 3.0) << "scale " << scale;
  }
  // Exact powers of ten land where the library puts them.
  const float decades[4] = {1.0f, 10.0f, 0.1f, 1e-7f};
  const std::vector<float> fast = levels(true, decades, 20.0f);
  EXPECT_EQ(fast[0], 0.0f);
  EXPECT_NEAR(fast[1], 20.0f, 2e-6f);
  EXPECT_NEAR(fast[2], -20.0f, 2e-6f);
  EXPECT_NEAR(fast[3], -140.0f, 2e-5f);
}

TEST(FastMath, GainsStayWithinAMillionthAndAreExactlyOneAtZeroDecibels) {
  double nearWorst = 0, farWorst = 0;
  for (int i = -600000; i <= 600000; ++i) {
    const float db = static_cast<float>(i) * 1e-4f;
    const double reference = LibmMath::dbToGain(db);
    const double relative = std::fabs(FastMath::dbToGain(db) - reference) / reference;
    double& worst = std::fabs(db) <= 24.0f ? nearWorst : farWorst;
    worst = std::max(worst, relative);
  }
  EXPECT_LE(nearWorst, 4e-7) << "within +-24 dB";
  EXPECT_LE(farWorst, 1e-6) << "within +-60 dB";
  EXPECT_EQ(FastMath::dbToGain(0.0f), 1.0f);
  EXPECT_EQ(FastMath::dbToGain(-0.0f), 1.0f);
  // Four lanes give what one lane gives.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, FastMath::dbToGain(_mm_setr_ps(0.0f, -6.0f, 12.5f, -59.0f)));
  EXPECT_EQ(lanes[0], 1.0f);
  EXPECT_EQ(lanes[1], FastMath::dbToGain(-6.0f));
  EXPECT_EQ(lanes[2], FastMath::dbToGain(12.5f));
  EXPECT_EQ(lanes[3], FastMath::dbToGain(-59.0f));
}

TEST(FastMath, PowerRatiosFollowTheDoublePrecisionReference) {
  alignas(16) double num[4], den[4];
  double worst = 0;
  for (double ratio = 1e-6; ratio < 1e3; ratio *= 1.001) {
    for (int k = 0; k < 4; ++k) {
      den[k] = 0.25 + 0.5 * k;
      num[k] = ratio * den[k];
    }
    alignas(16) float fast[4];
    _mm_store_ps(fast, FastMath::powerRatiosDb(num, den));
    for (int k = 0; k < 4; ++k) {
      const double reference = LibmMath::powerRatioDb(num[k], den[k]);
      worst = std::max(worst, std::fabs(fast[k] - reference) / std::max(1.0, std::fabs(reference)));
      EXPECT_EQ(fast[k], FastMath::powerRatioDb(num[k], den[k]));
    }
  }
  EXPECT_LE(worst, 5e-7);
}

// ---------------------------------------------------------------------------------------------------------
// The engine on the clips

struct Setting {
  const char* name;
  int channels;
  int block;
  void (*apply)(SorvantaParams&);
};

const Setting kSettings[] = {
    {"Default", 2, 512, [](SorvantaParams&) {}},
    {"LookAheadMidSideAutoGainHighPass", 2, 512,
     [](SorvantaParams& p) {
       p.lookAhead = p.midSide = p.autoGain = true;
       p.scHpfHz = 120.0f;
     }},
    {"MidSideUnlinked", 2, 512,
     [](SorvantaParams& p) {
       p.midSide = true;
       p.stereoLink = false;
     }},
    {"Unlinked", 2, 512,
     [](SorvantaParams& p) {
       p.stereoLink = false;
       p.threshold = -30.0f;
       p.ratio = 4.0f;
     }},
    {"Learn", 2, 64,
     [](SorvantaParams& p) {
       p.learn = true;
       p.threshold = -30.0f;
     }},
    {"Delta", 2, 512, [](SorvantaParams& p) { p.delta = true; }},
    {"Mix50", 2, 37,
     [](SorvantaParams& p) {
       p.mixPct = 50.0f;
       p.outputDb = 3.0f;
     }},
    {"ExtremeRatioAndThreshold", 2, 512,
     [](SorvantaParams& p) {
       p.threshold = -48.0f;
       p.ratio = 20.0f;
       p.kneeDb = 0.0f;
       p.attackMs = 0.1f;
       p.releaseMs = p.releasePeakMs = 10.0f;
       p.autoRelease = false;
       p.peakCrestDb = -3.0f;
     }},
    {"ExtremeWithAutoGain", 2, 512,
     [](SorvantaParams& p) {
       p.threshold = -48.0f;
       p.ratio = 20.0f;
       p.attackMs = 0.1f;
       p.autoGain = true;
     }},
    {"MonoAutoGain", 1, 512,
     [](SorvantaParams& p) {
       p.threshold = -35.0f;
       p.ratio = 8.0f;
       p.autoGain = true;
     }},
    {"OutputGainOneFrameBlocks", 2, 1,
     [](SorvantaParams& p) {
       p.threshold = -40.0f;
       p.ratio = 3.0f;
       p.outputDb = 12.0f;
     }},
};

// A fast and a reference processor fed the same slices; the largest differences seen.
struct Comparison {
  double output = 0;      // any output sample
  double levelDb = 0;     // gain reduction, detector level, match and make-up, dB
  double peak = 0;        // output peak, linear (full scale 1)
  double meanSquare = 0;  // output and loudness mean squares, relative
  double learnOut = 0;    // learn overview of the output, linear
  double learnGrDb = 0;   // learn overview of the reduction, dB
  bool inputMetersExact = true, oversEqual = true, learnInputExact = true;
};

double relative(double a, double b) { return a == b ? 0.0 : std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)); }

void compareOn(const test::Clip& clip, const Setting& setting, Comparison& worst) {
  SorvantaParams params;
  setting.apply(params);
  std::unique_ptr<SorvantaDSP> dsp[2] = {test::preparedDsp(clip.sampleRate), test::preparedDsp(clip.sampleRate)};
  dsp[1]->useReferenceMath(true);
  const int frames = static_cast<int>(clip.channels[0].size());
  Channels out[2];
  for (auto& o : out) o.assign(2, std::vector<float>(static_cast<size_t>(frames)));
  FlushToZeroGuard ftz;
  for (int start = 0; start < frames; start += setting.block) {
    const int n = std::min(setting.block, frames - start);
    for (int k = 0; k < 2; ++k) {
      const float* in[2] = {clip.channels[0].data() + start, clip.channels[1].data() + start};
      float* o[2] = {out[k][0].data() + start, out[k][1].data() + start};
      dsp[k]->process(in, o, setting.channels, n, params);
    }
    const SorvantaDSP &fast = *dsp[0], &reference = *dsp[1];
    for (int c = 0; c < 2; ++c) {
      worst.inputMetersExact &= test::bitsOf(fast.inputPeak(c)) == test::bitsOf(reference.inputPeak(c));
      worst.oversEqual &= (fast.overHoldSamples(c) > 0) == (reference.overHoldSamples(c) > 0);
      const double grDifference = std::fabs(fast.gainReductionDb(c) - reference.gainReductionDb(c));
      worst.levelDb = std::max(worst.levelDb, grDifference);
    }
    for (const auto& [a, b] : {std::pair{fast.detectorLevelDb(), reference.detectorLevelDb()},
                               std::pair{fast.matchGain(), reference.matchGain()},
                               std::pair{fast.makeupGainDb(), reference.makeupGainDb()}})
      worst.levelDb = std::max<double>(worst.levelDb, std::fabs(a - b));
    worst.peak = std::max<double>(worst.peak, std::fabs(fast.outputPeak() - reference.outputPeak()));
    worst.meanSquare = std::max({worst.meanSquare, relative(fast.outputMeanSquare(), reference.outputMeanSquare()),
                                 relative(fast.loudnessMeanSquare(), reference.loudnessMeanSquare())});
  }
  for (int c = 0; c < setting.channels; ++c)
    for (int i = 0; i < frames; ++i)
      worst.output = std::max<double>(worst.output, std::fabs(out[0][c][i] - out[1][c][i]));

  auto blocks = std::make_unique<contract::LearnBlock[]>(2);
  for (int k = 0; k < 2; ++k) dsp[k]->copyLearnBlock(&blocks[k]);
  const contract::LearnBlock &a = blocks[0], &b = blocks[1];
  worst.learnInputExact &= a.overviewPos == b.overviewPos && a.hitCount == b.hitCount &&
                           std::memcmp(a.ovIn, b.ovIn, sizeof a.ovIn) == 0 &&
                           std::memcmp(a.preFine, b.preFine, sizeof a.preFine) == 0 &&
                           std::memcmp(a.postFine, b.postFine, sizeof a.postFine) == 0 &&
                           std::memcmp(a.preCoarse, b.preCoarse, sizeof a.preCoarse) == 0 &&
                           std::memcmp(a.postCoarse, b.postCoarse, sizeof a.postCoarse) == 0;
  for (int s = 0; s < contract::kOverviewSlots; ++s) {
    worst.learnOut = std::max<double>(worst.learnOut, std::fabs(a.ovOut[s] - b.ovOut[s]));
    worst.learnGrDb = std::max<double>(worst.learnGrDb, std::fabs(a.ovGr[s] - b.ovGr[s]));
  }
}

void PrintTo(const Setting& setting, std::ostream* os) { *os << setting.name; }

// Every meter the processor publishes after a slice, as bits.
std::vector<uint32_t> meterBits(const SorvantaDSP& dsp) {
  std::vector<uint32_t> bits;
  for (int c = 0; c < 2; ++c) {
    bits.push_back(test::bitsOf(dsp.inputPeak(c)));
    bits.push_back(test::bitsOf(dsp.gainReductionDb(c)));
    bits.push_back(static_cast<uint32_t>(dsp.overHoldSamples(c)));
  }
  for (float v : {dsp.outputPeak(), dsp.outputMeanSquare(), dsp.loudnessMeanSquare(), dsp.detectorLevelDb(),
                  dsp.matchGain(), dsp.makeupGainDb()})
    bits.push_back(test::bitsOf(v));
  return bits;
}

class ApproximatedEngine : public ::testing::TestWithParam<Setting> {};

// Only the signal path moves (by at most 1e-6 of full scale), and the meters with it by like amounts;
// what is computed from the input alone (input meters, the learn capture's input side) stays exact.
TEST_P(ApproximatedEngine, StaysWithinAMillionthOfTheReferenceOnEveryClip) {
  for (const char* name : {"drums_groove.wav", "hit_snare.wav", "music_metal.wav", "pad_chorus.wav"}) {
    const test::Clip clip = test::readClip(name);
    ASSERT_EQ(clip.channels.size(), 2u) << name;
    Comparison worst;
    compareOn(clip, GetParam(), worst);
    EXPECT_LE(worst.output, 1e-6) << name;
    EXPECT_LE(worst.levelDb, 5e-5) << name;
    // The output peak follower releases by a few units in the last place per sample, so differences
    // of 1e-7 in its input move its roundings, and they add up over its 1.2 s memory.
    EXPECT_LE(worst.peak, 2e-5) << name;
    EXPECT_LE(worst.meanSquare, 1e-5) << name;
    EXPECT_LE(worst.learnOut, 1e-6) << name;
    EXPECT_LE(worst.learnGrDb, 5e-5) << name;
    EXPECT_TRUE(worst.inputMetersExact) << name;
    EXPECT_TRUE(worst.oversEqual) << name;
    EXPECT_TRUE(worst.learnInputExact) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ApproximatedEngine, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& setting) {
                           return std::string(setting.param.name);
                         });

class VectorPaths : public ::testing::TestWithParam<Setting> {};

// The AVX2 loop performs the SSE2 loop's operations in the same order: with either math, every output
// sample, every meter after every slice and the learn block are the same bits.
TEST_P(VectorPaths, Avx2GivesTheSse2Bits) {
  if (!SorvantaDSP::avx2Available()) GTEST_SKIP() << "this processor has no AVX2";
  SorvantaParams params;
  GetParam().apply(params);
  const int block = GetParam().block, channels = GetParam().channels;
  for (const char* name : {"drums_groove.wav", "music_metal.wav"}) {
    const test::Clip clip = test::readClip(name);
    for (const bool reference : {false, true}) {
      SCOPED_TRACE(std::string(name) + (reference ? " reference" : " fast"));
      std::unique_ptr<SorvantaDSP> dsp[2] = {test::preparedDsp(clip.sampleRate), test::preparedDsp(clip.sampleRate)};
      EXPECT_EQ(dsp[0]->vectorPath(), SorvantaDSP::VectorPath::Avx2);  // prepare takes the best path
      dsp[1]->useVectorPath(SorvantaDSP::VectorPath::Sse2);
      ASSERT_EQ(dsp[1]->vectorPath(), SorvantaDSP::VectorPath::Sse2);
      const int frames = static_cast<int>(clip.channels[0].size());
      Channels out[2];
      for (int k = 0; k < 2; ++k) {
        dsp[k]->useReferenceMath(reference);
        out[k].assign(2, std::vector<float>(static_cast<size_t>(frames)));
      }
      FlushToZeroGuard ftz;
      int slicesDiffering = 0;
      for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        for (int k = 0; k < 2; ++k) {
          const float* in[2] = {clip.channels[0].data() + start, clip.channels[1].data() + start};
          float* o[2] = {out[k][0].data() + start, out[k][1].data() + start};
          dsp[k]->process(in, o, channels, n, params);
        }
        slicesDiffering += meterBits(*dsp[0]) != meterBits(*dsp[1]);
      }
      EXPECT_EQ(slicesDiffering, 0);
      for (int c = 0; c < channels; ++c)
        EXPECT_EQ(std::memcmp(out[0][c].data(), out[1][c].data(), out[0][c].size() * sizeof(float)), 0) << c;
      auto blocks = std::make_unique<contract::LearnBlock[]>(2);
      for (int k = 0; k < 2; ++k) dsp[k]->copyLearnBlock(&blocks[k]);
      EXPECT_EQ(std::memcmp(&blocks[0], &blocks[1], sizeof(contract::LearnBlock)), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, VectorPaths, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& setting) {
                           return std::string(setting.param.name);
                         });

// Where the reference is exact the fast engine gives the same bits: no reduction at all (ratio 1, or a
// quiet clip under a 0 dB threshold), delta silence without reduction, and the dry part with its OUTPUT
// gain at MIX 0 while the wet part is compressed (left/right and mid/side).
TEST(ApproximatedEngine, ExactResultsStayExact) {
  const test::Clip drums = test::readClip("drums_groove.wav");
  ASSERT_EQ(drums.channels.size(), 2u);
  Channels quiet = drums.channels;
  for (auto& ch : quiet)
    for (float& v : ch) v *= 0.05f;  // peaks far below 0 dBFS
  const struct {
    const char* name;
    const Channels* in;
    int block;
    void (*apply)(SorvantaParams&);
  } cases[] = {
      {"ratio 1", &drums.channels, 512, [](SorvantaParams& p) { p.ratio = 1.0f; }},
      {"quiet under a 0 dB threshold, 37-frame blocks", &quiet, 37,
       [](SorvantaParams& p) {
         p.threshold = 0.0f;
         p.kneeDb = 0.0f;
       }},
      {"delta, ratio 1", &drums.channels, 512,
       [](SorvantaParams& p) {
         p.delta = true;
         p.ratio = 1.0f;
       }},
      {"mix 0, output -6 dB, compressing", &drums.channels, 512,
       [](SorvantaParams& p) {
         p.mixPct = 0.0f;
         p.outputDb = -6.0f;
         p.threshold = -40.0f;
         p.ratio = 8.0f;
       }},
      {"mix 0, mid/side, compressing", &drums.channels, 64,
       [](SorvantaParams& p) {
         p.mixPct = 0.0f;
         p.midSide = true;
         p.threshold = -40.0f;
         p.ratio = 8.0f;
       }},
  };
  for (const auto& c : cases) {
    SorvantaParams p;
    c.apply(p);
    auto fast = test::preparedDsp(drums.sampleRate);
    auto reference = test::preparedDsp(drums.sampleRate);
    reference->useReferenceMath(true);
    FlushToZeroGuard ftz;
    const Channels a = test::render(*fast, *c.in, p, c.block);
    const Channels b = test::render(*reference, *c.in, p, c.block);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(test::firstDifference(a[ch], b[ch]), -1) << c.name << ", channel " << ch;
  }
}

// The policy may change between slices: both keep the same state, so a run that alternates stays within
// the reference's tolerance, and its fast slices do use the approximations.
TEST(ApproximatedEngine, PolicyCanChangeBetweenSlices) {
  const test::Clip metal = test::readClip("music_metal.wav");
  ASSERT_EQ(metal.channels.size(), 2u);
  SorvantaParams p;
  auto switching = test::preparedDsp(metal.sampleRate);
  auto reference = test::preparedDsp(metal.sampleRate);
  reference->useReferenceMath(true);
  FlushToZeroGuard ftz;
  const Channels a = test::render(
      *switching, metal.channels,
      [&](int k) {
        switching->useReferenceMath(k % 2 == 1);
        return p;
      },
      [](int) { return 512; });
  const Channels b = test::render(*reference, metal.channels, p, 512);
  double worst = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < a[ch].size(); ++i) worst = std::max<double>(worst, std::fabs(a[ch][i] - b[ch][i]));
  EXPECT_GT(worst, 0.0) << "the fast slices ran the reference";
  EXPECT_LE(worst, 1e-6);
  EXPECT_TRUE(switching->usesReferenceMath());
}

// ---------------------------------------------------------------------------------------------------------
// The plug-in's meters

float referenceMeterDb(float linear, float floor, float scale) { return scale * std::log10(std::max(linear, floor)); }

// The plug-in (fast) against the meter formulas in the library's single precision applied to a reference
// processor fed the same slices: every dB meter within 1e-4 dB, the overs the same.
TEST(ApproximatedEngine, PluginMetersStayWithinATenThousandthOfADecibel) {
  const test::Clip metal = test::readClip("music_metal.wav");
  ASSERT_EQ(metal.channels.size(), 2u);
  for (const bool features : {false, true}) {
    auto unit = std::make_unique<Sorvanta>(nullptr, AudioComponentDescription{kAudioUnitType_Effect, 0x53727674,
                                                                              0x54726C76, 0, 0});
    unit->prepare(metal.sampleRate, 4096, 2);
    SorvantaParams params;
    if (features) {
      for (const AudioUnitParameterID id : {SorvantaParam::LookAhead, SorvantaParam::MidSide, SorvantaParam::AutoGain})
        ASSERT_EQ(unit->setParameter(id, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
      ASSERT_EQ(unit->setParameter(SorvantaParam::ScHpf, kAudioUnitScope_Global, 0, 120.0f, 0), noErr);
      params.lookAhead = params.midSide = params.autoGain = true;
      params.scHpfHz = 120.0f;
    }
    auto reference = test::preparedDsp(metal.sampleRate);
    reference->useReferenceMath(true);
    const auto meter = [&](AudioUnitParameterID id) {
      float v = 0;
      EXPECT_EQ(unit->getParameter(id, kAudioUnitScope_Global, 0, &v), noErr);
      return v;
    };
    const int frames = static_cast<int>(metal.channels[0].size());
    std::vector<float> scratch[2] = {std::vector<float>(512), std::vector<float>(512)};
    double worst = 0;
    bool oversEqual = true;
    FlushToZeroGuard ftz;
    for (int start = 0; start < frames; start += 512) {
      const int n = std::min(512, frames - start);
      const float* in[2] = {metal.channels[0].data() + start, metal.channels[1].data() + start};
      float* out[2] = {scratch[0].data(), scratch[1].data()};
      unit->process(in, out, 2, static_cast<unsigned>(n));
      reference->process(in, out, 2, n, params);
      const SorvantaDSP& r = *reference;
      const struct {
        AudioUnitParameterID id;
        float expected;
      } dbMeters[] = {
          {SorvantaParam::InL, limit(referenceMeterDb(r.inputPeak(0), 1e-6f, 20.0f), -60.0f, 6.0f)},
          {SorvantaParam::InR, limit(referenceMeterDb(r.inputPeak(1), 1e-6f, 20.0f), -60.0f, 6.0f)},
          {SorvantaParam::OutPeak, limit(referenceMeterDb(r.outputPeak(), 1e-6f, 20.0f), -60.0f, 6.0f)},
          {SorvantaParam::OutRms,
           limit(referenceMeterDb(2.0f * r.outputMeanSquare(), 1e-12f, 10.0f) - 3.01f, -60.0f, 6.0f)},
          {SorvantaParam::OutLufs,
           limit(referenceMeterDb(r.loudnessMeanSquare(), 1e-12f, 10.0f) - 0.691f, -60.0f, 6.0f)},
          {SorvantaParam::GainReduction, limit(std::min(r.gainReductionDb(1), r.gainReductionDb(0)), -40.0f, 0.0f)},
          {SorvantaParam::DetectorLevel, limit(r.detectorLevelDb(), -60.0f, 0.0f)},
          {SorvantaParam::MatchGain, limit(-r.matchGain(), -12.0f, 12.0f)},
          {SorvantaParam::AutoMakeup, limit(r.makeupGainDb(), -40.0f, 40.0f)},
      };
      for (const auto& m : dbMeters) worst = std::max<double>(worst, std::fabs(meter(m.id) - m.expected));
      oversEqual &= (meter(SorvantaParam::OverL) > 0.5f) == (r.overHoldSamples(0) > 0);
      oversEqual &= (meter(SorvantaParam::OverR) > 0.5f) == (r.overHoldSamples(1) > 0);
    }
    EXPECT_LE(worst, 1e-4) << (features ? "features" : "defaults");
    EXPECT_TRUE(oversEqual) << (features ? "features" : "defaults");
  }
}

}  // namespace
}  // namespace oru
