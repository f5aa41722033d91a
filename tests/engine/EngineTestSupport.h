// A signal processor driven block by block from a generated signal, for the make-up, metering and
// learn tests. The signal is a function of the frame index (counted from the first run) and the channel,
// so a test states its input as a formula and can continue it across runs with changed controls.
#pragma once

#include <SorvantaDSP.h>

#include <oru/RealTime.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace oru::enginetest {

inline double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }
inline double linearToDb(double linear) { return 20.0 * std::log10(linear); }

// Whole frames in the given time at fs Hz.
inline int64_t framesIn(double seconds, double fs) { return std::llround(seconds * fs); }

inline double sineAt(double amplitude, double hz, double fs, int64_t frame) {
  return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / fs);
}

// Controls that leave the signal untouched: ratio 1 computes no reduction at all.
inline SorvantaParams uncompressed() {
  SorvantaParams p;
  p.ratio = 1.0f;
  return p;
}

class DspRig {
 public:
  explicit DspRig(float fs = 48000.0f, int channelCount = 2)
      : dsp(std::make_unique<SorvantaDSP>()), rate(fs), channels(channelCount) {
    dsp->prepare(fs);
  }

  SorvantaDSP& engine() { return *dsp; }
  float sampleRate() const { return rate; }
  int latency() const { return dsp->getLatencySamples(); }
  int64_t framesDone() const { return frame; }

  // Feeds frames of signal(frameIndex, channel) through process in slices of at most blockFrames and
  // calls afterSlice(firstFrame, frames, outputs) after each, with the processor's meters as the slice
  // left them. Runs with flush-to-zero on, as the render path does.
  template <typename Signal, typename AfterSlice>
  void run(int64_t frames, Signal&& signal, int blockFrames, AfterSlice&& afterSlice) {
    FlushToZeroGuard ftz;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
      in[c].resize(static_cast<size_t>(blockFrames));
      out[c].resize(static_cast<size_t>(blockFrames));
    }
    const float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    for (int64_t done = 0; done < frames;) {
      const int n = static_cast<int>(std::min<int64_t>(blockFrames, frames - done));
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) in[c][i] = static_cast<float>(signal(frame + i, c));
      dsp->process(inPtr, outPtr, channels, n, params);
      afterSlice(frame, n, static_cast<const float* const*>(outPtr));
      frame += n;
      done += n;
    }
  }

  template <typename Signal>
  void run(int64_t frames, Signal&& signal, int blockFrames = 512) {
    run(frames, signal, blockFrames, [](int64_t, int, const float* const*) {});
  }

  void runSeconds(double seconds, auto&& signal) { run(framesIn(seconds, rate), signal); }

  SorvantaParams params;

 private:
  std::unique_ptr<SorvantaDSP> dsp;  // heap: the processor holds the 32 KB learn block
  float rate;
  int channels;
  int64_t frame = 0;
};

inline auto silence() {
  return [](int64_t, int) { return 0.0; };
}

inline auto constantLevel(double value) {
  return [value](int64_t, int) { return value; };
}

inline auto sine(double amplitude, double hz, double fs) {
  return [=](int64_t frame, int) { return sineAt(amplitude, hz, fs, frame); };
}

}  // namespace oru::enginetest
