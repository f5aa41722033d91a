// Generated signals, bundled clips, a block runner and bit-level comparisons for the engine's tests.
// Audio is held as one vector per channel; comparisons are by bit pattern, so -0 and +0 or two NaNs are
// told apart as the engine produced them.
#pragma once

#include <SorvantaDSP.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace oru::test {

using Channels = std::vector<std::vector<float>>;

inline float dbToLinear(float db) { return std::pow(10.0f, db / 20.0f); }
inline double linearToDb(double ratio) { return 20.0 * std::log10(ratio); }

// A processor prepared at fs Hz (heap: the object holds the 32 KB learn block).
inline std::unique_ptr<SorvantaDSP> preparedDsp(float fs) {
  auto dsp = std::make_unique<SorvantaDSP>();
  dsp->prepare(fs);
  return dsp;
}

inline Channels constant(float value, int frames, int channels = 2) {
  return Channels(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), value));
}

inline Channels sine(float amplitude, double hz, double fs, int frames, int channels = 2) {
  std::vector<float> wave(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    wave[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / fs));
  return Channels(static_cast<size_t>(channels), wave);
}

// The channels of b appended to those of a.
inline Channels concat(Channels a, const Channels& b) {
  for (size_t c = 0; c < a.size(); ++c) a[c].insert(a[c].end(), b[c].begin(), b[c].end());
  return a;
}

struct Clip {
  float sampleRate = 0;
  Channels channels;
};

// A clip of assets/audio (24-bit WAV read as float); a failed read fails the test and returns no channels.
inline Clip readClip(const std::string& name) {
  const std::string path = std::string(ORU_ASSETS_DIR) + "/audio/" + name;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  EXPECT_EQ(got, info.frames) << path;
  Clip clip;
  clip.sampleRate = static_cast<float>(info.samplerate);
  clip.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c) clip.channels[c][i] = interleaved[i * info.channels + c];
  return clip;
}

// Runs in through dsp in consecutive slices into separate output buffers. blockFrames(k) is the length of
// slice k and params(k) its controls; the last slice is cut to what is left.
inline Channels render(SorvantaDSP& dsp, const Channels& in, const std::function<SorvantaParams(int)>& params,
                       const std::function<int(int)>& blockFrames) {
  const int channels = static_cast<int>(in.size());
  const int frames = channels > 0 ? static_cast<int>(in[0].size()) : 0;
  Channels out(in.size(), std::vector<float>(static_cast<size_t>(frames)));
  std::vector<const float*> inPtr(in.size());
  std::vector<float*> outPtr(in.size());
  for (int start = 0, k = 0; start < frames; ++k) {
    const int n = std::min(blockFrames(k), frames - start);
    for (int c = 0; c < channels; ++c) {
      inPtr[c] = in[c].data() + start;
      outPtr[c] = out[c].data() + start;
    }
    dsp.process(inPtr.data(), outPtr.data(), channels, n, params(k));
    start += n;
  }
  return out;
}

inline Channels render(SorvantaDSP& dsp, const Channels& in, const SorvantaParams& params,
                       int blockFrames = 512) {
  return render(dsp, in, [&](int) { return params; }, [=](int) { return blockFrames; });
}

inline uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

// Index of the first sample whose bits differ (or where one vector ends early), -1 when identical.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (bitsOf(a[i]) != bitsOf(b[i])) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// The input as a pure delay of latency samples would output it: zeros first, same length.
inline std::vector<float> delayed(const std::vector<float>& in, int latency) {
  std::vector<float> out(in.size(), 0.0f);
  for (size_t i = static_cast<size_t>(latency); i < in.size(); ++i) out[i] = in[i - latency];
  return out;
}

// Every meter value of the processor.
inline std::vector<float> meters(const SorvantaDSP& dsp) {
  return {dsp.inputPeak(0),         dsp.inputPeak(1),        dsp.outputPeak(),
          dsp.outputMeanSquare(),   dsp.loudnessMeanSquare(), dsp.gainReductionDb(0),
          dsp.gainReductionDb(1),   dsp.detectorLevelDb(),   dsp.matchGain(),
          dsp.makeupGainDb()};
}

// The same, with the over-hold counters, by bits.
inline std::vector<uint32_t> meterBits(const SorvantaDSP& dsp) {
  std::vector<uint32_t> bits;
  for (float m : meters(dsp)) bits.push_back(bitsOf(m));
  bits.push_back(static_cast<uint32_t>(dsp.overHoldSamples(0)));
  bits.push_back(static_cast<uint32_t>(dsp.overHoldSamples(1)));
  return bits;
}

// First output sample of either channel that is not the input delayed by the latency; -1 when none.
inline long firstReduced(const Channels& out, const Channels& in, int latency) {
  long first = -1;
  for (size_t c = 0; c < out.size(); ++c) {
    const long d = firstDifference(out[c], delayed(in[c], latency));
    if (d >= 0 && (first < 0 || d < first)) first = d;
  }
  return first;
}

}  // namespace oru::test
