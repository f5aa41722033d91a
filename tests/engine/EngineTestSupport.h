// A signal processor driven block by block from a generated signal, for the make-up, metering and
// learn tests, and a clip reader for programs without the audio-file library. The signal is a function
// of the frame index (counted from the first run) and the channel, so a test states its input as a
// formula and can continue it across runs with changed controls.
#pragma once

#include <SorvantaDSP.h>

#include <oru/RealTime.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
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

// A clip as one buffer per channel.
struct Clip {
  double sampleRate = 0;
  std::vector<std::vector<float>> channels;
};

// Reads a 16- or 24-bit PCM WAV file; samples are scaled by 2^-(bits-1) as the audio-file library
// scales them.
inline Clip readPcmWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error("not a WAV file: " + path);
  Clip clip;
  uint32_t channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      channels = u16(body + 2);
      clip.sampleRate = u32(body + 4);
      bits = u16(body + 14);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (channels == 0 || (bits != 16 && bits != 24)) throw std::runtime_error("unsupported WAV format: " + path);
      const uint32_t width = bits / 8;
      const size_t frames = std::min<size_t>(size, bytes.size() - body) / (width * channels);
      clip.channels.assign(channels, std::vector<float>(frames));
      for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
          const size_t p = body + (i * channels + c) * width;
          int32_t v = bits == 24 ? static_cast<int32_t>(bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16)
                                 : static_cast<int32_t>(u16(p));
          const int32_t sign = 1 << (bits - 1);
          v = (v ^ sign) - sign;
          clip.channels[c][i] = static_cast<float>(v) / static_cast<float>(sign);
        }
    }
    at = body + size + (size & 1);
  }
  if (clip.channels.empty()) throw std::runtime_error("no audio in " + path);
  return clip;
}

}  // namespace oru::enginetest
