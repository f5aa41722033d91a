// Loudness statistics of a signal by libebur128: integrated loudness, loudness range, true peak and
// sample peak over all channels.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <vector>

namespace host {

// The level of a linear amplitude in dB; -inf (as -HUGE_VAL) for 0 and below.
double toDb(double linear);

struct LoudnessStats {
  double integratedLufs;  // -inf (as -HUGE_VAL) for silence
  double loudnessRangeLu;
  double truePeakDbtp;  // the largest over the channels
  double samplePeakDbfs;
};

// Used from one thread at a time; measures on worker threads of its own, which stats() waits for.
// Channel 0 is left and 1 right; a mono signal is one channel at weight 1, as libebur128 has it.
class LoudnessMeter {
 public:
  LoudnessMeter(double sampleRate, int channels);  // Hz; throws HostError (status 1) if libebur128 refuses
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void add(const float* const* channels, std::size_t frames);  // planar, one pointer per channel
  LoudnessStats stats() const;                                 // of everything added so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// Measures a whole signal (planar, one pointer per channel, frames each) on threads of its own, so it
// can overlap other work. The samples must stay valid and unchanged until the future is ready.
std::future<LoudnessStats> measureLoudnessAsync(double sampleRate, std::vector<const float*> channels,
                                                std::size_t frames);

}  // namespace host
