// Meter ballistics of the processor, read in the units the plug-in shows them: output peak, RMS and
// loudness, the over indicators, the input peaks, the detector level display.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace oru::enginetest {
namespace {

constexpr float kFs = 48000.0f;

// The conversions of the plug-in's meter parameters, without their display limits.
double peakDb(float linear) { return 20.0 * std::log10(std::max(linear, 1e-6f)); }
double rmsDb(float meanSquare) { return 10.0 * std::log10(std::max(2.0f * meanSquare, 1e-12f)) - 3.01; }
double lufs(float meanSquare) { return 10.0 * std::log10(std::max(meanSquare, 1e-12f)) - 0.691; }

Clip readClip(const std::string& name) {
  const std::string path = std::string(ORU_ASSETS_DIR) + "/audio/" + name;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  Clip clip;
  clip.sampleRate = info.samplerate;
  clip.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
  for (sf_count_t i = 0; i < info.frames; ++i)
    for (int c = 0; c < info.channels; ++c) clip.channels[c][i] = interleaved[i * info.channels + c];
  return clip;
}

auto clipSignal(const Clip& clip) {
  return [&clip](int64_t frame, int channel) -> double {
    const auto& samples = clip.channels[static_cast<size_t>(channel)];
    return frame < static_cast<int64_t>(samples.size()) ? samples[static_cast<size_t>(frame)] : 0.0;
  };
}

TEST(MeteringTest, FullScaleSineReadsZeroPeakMinusThreeRmsAndHoldsTheOvers) {
  DspRig rig(kFs, 2);
  rig.params = uncompressed();
  const int64_t sineFrames = framesIn(2.0, kFs);
  auto signal = [&](int64_t frame, int) {
    return frame < sineFrames ? static_cast<float>(sineAt(1.0, 1000.0, kFs, frame)) : 0.0f;
  };
  rig.run(sineFrames, signal);
  EXPECT_NEAR(peakDb(rig.engine().outputPeak()), 0.0, 0.02);
  EXPECT_NEAR(rmsDb(rig.engine().outputMeanSquare()), -3.01, 0.02);
  EXPECT_GT(rig.engine().overHoldSamples(0), 0);
  EXPECT_GT(rig.engine().overHoldSamples(1), 0);

  // Ratio 1 passes the input exactly, latency frames late: the last over leaves at the output frame
  // after the last input sample at or above 0.989.
  int64_t lastOverInput = 0;
  for (int64_t f = 0; f < sineFrames; ++f)
    if (std::fabs(signal(f, 0)) >= 0.989f) lastOverInput = f;
  const int64_t lastOver = lastOverInput + rig.latency();
  const int holdLen = static_cast<int>(kFs);
  rig.run(framesIn(1.5, kFs), signal, 480, [&](int64_t first, int frames, const float* const*) {
    const int64_t since = first + frames - 1 - lastOver;
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(::testing::Message() << "channel " << c << ", " << since << " frames after the last over");
      ASSERT_EQ(rig.engine().overHoldSamples(c), since < holdLen ? holdLen - since : 0);
    }
  });
}

TEST(MeteringTest, OneOverSampleHoldsForExactlyOneSecond) {
  struct Case {
    float sample;
    float fs;
    bool lights;
  };
  const Case cases[] = {
      {0.989f, 48000.0f, true},
      {-0.989f, 48000.0f, true},
      {0.9889f, 48000.0f, false},
      {0.989f, 44100.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sample << " at " << c.fs << " Hz");
    DspRig rig(c.fs, 2);
    rig.params = uncompressed();
    constexpr int64_t kAt = 10;
    const int64_t overAt = kAt + rig.latency();  // the output frame of the sample
    const int holdLen = static_cast<int>(c.fs);  // one second
    auto signal = [&](int64_t frame, int channel) { return frame == kAt && channel == 0 ? c.sample : 0.0f; };
    // One-frame slices: the indicator as the plug-in would show it after every frame.
    rig.run(overAt + holdLen + 10, signal, 1, [&](int64_t frame, int, const float* const*) {
      const int64_t since = frame - overAt;
      const int expected = c.lights && since >= 0 && since < holdLen ? holdLen - static_cast<int>(since) : 0;
      ASSERT_EQ(rig.engine().overHoldSamples(0), expected) << "frame " << frame;
      ASSERT_EQ(rig.engine().overHoldSamples(1), 0) << "frame " << frame;
    });
  }
}

TEST(MeteringTest, PeakMetersFallTowardsThePresentLevel) {
  // A loud DC step down to 0.1: each follower decays towards 0.1 with a 1.2 s time constant per update.
  // The input peaks are updated once per frame; the one output follower is fed by every channel in
  // turn, so in stereo it is updated twice per frame.
  for (int channels : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << channels << " channels");
    DspRig rig(kFs, channels);
    rig.params = uncompressed();
    const int64_t step = framesIn(1.0, kFs);
    auto signal = [&](int64_t frame, int) { return frame < step ? 0.5 : 0.1; };
    rig.run(step, signal);
    // In single precision the fall stops where a step is below half a unit in the last place:
    // 2.2e-4 (0.002 dB) above 0.1.
    constexpr double kStall = 2.2e-4;
    int64_t elapsed = 0;
    for (double seconds : {0.3, 1.2, 2.4, 6.0, 12.0}) {
      const int64_t until = framesIn(seconds, kFs);
      rig.run(until - elapsed, signal);
      elapsed = until;
      SCOPED_TRACE(::testing::Message() << seconds << " s after the step");
      const double tau = 1.2 * kFs;
      const double inExpected = 0.1 + 0.4 * std::exp(-static_cast<double>(elapsed) / tau);
      const double outUpdates = static_cast<double>((elapsed - rig.latency()) * channels);
      const double outExpected = 0.1 + 0.4 * std::exp(-outUpdates / tau);
      for (int c = 0; c < channels; ++c) EXPECT_NEAR(rig.engine().inputPeak(c), inExpected, 4e-4 * inExpected + kStall);
      EXPECT_NEAR(rig.engine().outputPeak(), outExpected, 4e-4 * outExpected + kStall);
      // Towards the present level, never below it.
      EXPECT_GE(rig.engine().inputPeak(0), 0.1f);
      EXPECT_GE(rig.engine().outputPeak(), 0.1f);
    }
  }
}

TEST(MeteringTest, DetectorDisplayFallsTwentyDbPerSecondAtAnyRate) {
  for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(::testing::Message() << fs << " Hz");
    DspRig rig(fs, 2);
    rig.runSeconds(0.5, sine(0.5, 1000.0, fs));
    EXPECT_GT(rig.engine().detectorLevelDb(), -12.0f);
    // After the silence reaches the detector its levels drop far faster than 20 dB/s; the display falls
    // linearly from wherever it was.
    rig.runSeconds(0.25, silence());
    const double early = rig.engine().detectorLevelDb();
    rig.runSeconds(1.0, silence());
    const double late = rig.engine().detectorLevelDb();
    EXPECT_NEAR(early - late, 20.0, 0.1);
    // It stops at the -120 dB floor of the level (at most one sample's fall below it).
    rig.runSeconds(8.0, silence());
    EXPECT_LE(rig.engine().detectorLevelDb(), -120.0f);
    EXPECT_GE(rig.engine().detectorLevelDb(), -120.0f - 20.0f / fs);
  }
}

TEST(MeteringTest, InputMetersReadTheInputFromInPlaceBuffers) {
  SorvantaDSP dsp;
  dsp.prepare(kFs);
  // Shorter than the delay: every output sample is 0, so a meter reading the buffer after the output
  // was written would see nothing.
  std::vector<float> left(100, 0.5f), right(100, -0.25f);
  float* buffers[2] = {left.data(), right.data()};
  dsp.process(buffers, buffers, 2, 100, uncompressed());
  EXPECT_EQ(left, std::vector<float>(100, 0.0f));
  EXPECT_EQ(dsp.inputPeak(0), 0.5f);
  EXPECT_EQ(dsp.inputPeak(1), 0.25f);

  // A real clip in place and out of place: the same output and the same meters after every slice.
  const Clip clip = readClip("drums_groove.wav");
  SorvantaDSP inPlace, separate;
  inPlace.prepare(kFs);
  separate.prepare(kFs);
  const SorvantaParams params;
  constexpr int kBlock = 512;
  std::vector<float> work[2], in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    work[c].resize(kBlock);
    out[c].resize(kBlock);
  }
  float inPeak = 0.0f;
  for (size_t at = 0; at + kBlock <= clip.channels[0].size(); at += kBlock) {
    const float* src[2] = {clip.channels[0].data() + at, clip.channels[1].data() + at};
    for (int c = 0; c < 2; ++c) std::copy(src[c], src[c] + kBlock, work[c].begin());
    float* shared[2] = {work[0].data(), work[1].data()};
    float* dst[2] = {out[0].data(), out[1].data()};
    inPlace.process(shared, shared, 2, kBlock, params);
    separate.process(src, dst, 2, kBlock, params);
    ASSERT_EQ(work[0], out[0]) << "at frame " << at;
    ASSERT_EQ(work[1], out[1]) << "at frame " << at;
    for (int c = 0; c < 2; ++c) ASSERT_EQ(inPlace.inputPeak(c), separate.inputPeak(c)) << "at frame " << at;
    ASSERT_EQ(inPlace.outputPeak(), separate.outputPeak());
    ASSERT_EQ(inPlace.loudnessMeanSquare(), separate.loudnessMeanSquare());
    inPeak = std::max({inPeak, inPlace.inputPeak(0), inPlace.inputPeak(1)});
  }
  // The clip's sample peak, as seen at the end of a slice (up to 512 frames of 1.2 s fall later).
  EXPECT_NEAR(peakDb(inPeak), -1.63, 0.1);
}

TEST(MeteringTest, IdenticalChannelsAddOnLoudnessButNotOnRms) {
  DspRig mono(kFs, 1), stereo(kFs, 2);
  mono.params = stereo.params = uncompressed();
  mono.runSeconds(4.0, sine(0.25, 1000.0, kFs));
  stereo.runSeconds(4.0, sine(0.25, 1000.0, kFs));
  EXPECT_NEAR(lufs(stereo.engine().loudnessMeanSquare()) - lufs(mono.engine().loudnessMeanSquare()),
              10.0 * std::log10(2.0), 0.01);
  EXPECT_NEAR(rmsDb(stereo.engine().outputMeanSquare()), rmsDb(mono.engine().outputMeanSquare()), 0.01);
  EXPECT_NEAR(rmsDb(mono.engine().outputMeanSquare()), linearToDb(0.25) - 3.01, 0.02);
}

// Gain in dB of an analog section H(s) = (b2 s^2 + b1 s + b0) / (a2 s^2 + a1 s + a0) at hz.
double analogGainDb(double hz, double b2, double b1, double b0, double a2, double a1, double a0) {
  const std::complex<double> s(0.0, 2.0 * std::numbers::pi * hz);
  return 20.0 * std::log10(std::abs((b2 * s * s + b1 * s + b0) / (a2 * s * s + a1 * s + a0)));
}

// The meter's weighting as designed: a +4 dB high shelf above 1886 Hz (Q 0.71), then a 38 Hz
// high-pass (Q 0.5).
double designedWeightingDb(double hz) {
  return analogGainDb(hz, 1.5848931924611136, 21013.05673349919, 140441404.36079165, 1.0, 16691.264261281587,
                      140441404.36079165) +
         analogGainDb(hz, 1.0, 0.0, 0.0, 1.0, 477.5220833456485, 57006.835020692124);
}

// The weighting of ITU-R BS.1770 at 48 kHz (its published pre-filter and high-pass), which the design
// approximates.
double standardWeightingDb(double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
  const std::complex<double> z2 = z1 * z1;
  const auto shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
                     (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
  const auto highPass = (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
  return 20.0 * std::log10(std::abs(shelf * highPass));
}

TEST(MeteringTest, LoudnessMeterWeightsSinesByFrequency) {
  // A 0 dBFS sine reads 10 log10(1/2) plus the weighting's gain at its frequency, less 0.691 dB: the
  // 30 and 100 Hz sines are lowered by the high-pass, the 3 to 16 kHz ones raised by the shelf. The
  // digital weighting follows its analog design closely at these frequencies (matched at 0 Hz, Nyquist
  // and its match points) and the standard's to within 0.5 dB.
  for (double hz : {30.0, 100.0, 1000.0, 3000.0, 10000.0, 16000.0}) {
    SCOPED_TRACE(::testing::Message() << hz << " Hz");
    DspRig rig(kFs, 1);
    rig.params = uncompressed();
    rig.runSeconds(4.0, sine(1.0, hz, kFs));
    const double reading = lufs(rig.engine().loudnessMeanSquare());
    EXPECT_NEAR(reading, 10.0 * std::log10(0.5) + designedWeightingDb(hz) - 0.691, 0.03);
    EXPECT_NEAR(reading, 10.0 * std::log10(0.5) + standardWeightingDb(hz) - 0.691, 0.5);
  }
}

TEST(MeteringTest, OutLufsOfASteadyPadSitsAtItsReferenceLoudness) {
  // Reference figures of the clip (BS.1770, channel weights 1/1): integrated -13.43 LUFS, momentary
  // maximum -12.86, short-term maximum -13.33. On a steady pad the exponential 400 ms meter, averaged in
  // energy over the steady part (after its first second, before the fade), reads the integrated
  // loudness, and its highest reading lies between the 3 s and the 400 ms maxima. The margin is the
  // 0.5 dB by which the weighting may differ from the standard's.
  const Clip clip = readClip("pad_chorus.wav");
  ASSERT_EQ(clip.sampleRate, 48000.0);
  DspRig rig(kFs, 2);
  rig.params = uncompressed();
  double energy = 0, readings = 0, highest = -100, lowest = 100;
  rig.run(static_cast<int64_t>(clip.channels[0].size()), clipSignal(clip), 480,
          [&](int64_t first, int, const float* const*) {
            if (first < framesIn(1.0, kFs) || first >= framesIn(5.5, kFs)) return;
            const double reading = lufs(rig.engine().loudnessMeanSquare());
            highest = std::max(highest, reading);
            lowest = std::min(lowest, reading);
            energy += std::pow(10.0, reading / 10.0);
            readings += 1;
          });
  EXPECT_NEAR(10.0 * std::log10(energy / readings), -13.43, 0.5);
  EXPECT_LE(highest, -12.86 + 0.5);
  EXPECT_GE(highest, -13.33 - 0.5);
  EXPECT_LT(highest - lowest, 1.5) << "a steady pad";
}

TEST(MeteringTest, MonoLeavesTheSecondChannelMetersAtZero) {
  DspRig rig(kFs, 1);
  rig.params = uncompressed();
  auto check = [&](int64_t, int, const float* const*) {
    ASSERT_EQ(rig.engine().inputPeak(1), 0.0f);
    ASSERT_EQ(rig.engine().overHoldSamples(1), 0);
    ASSERT_EQ(rig.engine().gainReductionDb(1), 0.0f);
  };
  rig.run(framesIn(1.0, kFs), sine(1.0, 1000.0, kFs), 512, check);
  EXPECT_GT(rig.engine().overHoldSamples(0), 0);
  EXPECT_NEAR(rig.engine().inputPeak(0), 1.0f, 1e-3f);

  rig.params.threshold = -40.0f;
  rig.params.ratio = 4.0f;
  rig.run(framesIn(1.0, kFs), sine(1.0, 1000.0, kFs), 512, check);
  EXPECT_LT(rig.engine().gainReductionDb(0), -10.0f);
}


// Samples near the float limit square to infinity; before the squares were bounded, one such burst with
// AUTO GAIN on left the match averages and the output meters NaN until the next reset.
TEST(MeteringTest, HugeBurstLeavesOutputAndMetersFiniteAndTheyRecover) {
  for (const bool midSide : {false, true}) {
    SCOPED_TRACE(midSide ? "mid/side" : "stereo");
    DspRig rig;
    rig.params.autoGain = true;
    rig.params.midSide = midSide;
    rig.params.outputDb = 12.0f;
    rig.params.scHpfHz = 120.0f;  // the detector's sections see the burst too
    bool allFinite = true;
    const auto checkOutput = [&](int64_t, int n, const float* const* out) {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) allFinite = allFinite && std::isfinite(out[c][i]);
    };
    rig.run(framesIn(0.5, rig.sampleRate()), sine(0.5, 440.0, rig.sampleRate()), 512, checkOutput);
    rig.run(100, constantLevel(-3e19), 64, checkOutput);
    rig.run(2, constantLevel(3.4e38), 64, checkOutput);
    rig.run(framesIn(6.0, rig.sampleRate()), sine(0.5, 440.0, rig.sampleRate()), 512, checkOutput);
    EXPECT_TRUE(allFinite);
    const SorvantaDSP& dsp = rig.engine();
    EXPECT_TRUE(std::isfinite(dsp.matchGain()));
    EXPECT_TRUE(std::isfinite(dsp.makeupGainDb()));
    // The followers fall from the burst at their own pace; they must only never hold a NaN or infinity.
    EXPECT_TRUE(std::isfinite(dsp.outputPeak()));
    EXPECT_TRUE(std::isfinite(dsp.outputMeanSquare()));
    EXPECT_TRUE(std::isfinite(dsp.loudnessMeanSquare()));
    EXPECT_TRUE(std::isfinite(dsp.detectorLevelDb()));
    EXPECT_TRUE(std::isfinite(dsp.gainReductionDb(0)) && std::isfinite(dsp.gainReductionDb(1)));
  }
}

}  // namespace
}  // namespace oru::enginetest
