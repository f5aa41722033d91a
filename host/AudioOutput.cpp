#include "AudioOutput.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Paces blocks by the clock: each block is due frames / rate after the previous one. A writer that falls
// behind by more than a block starts again from now rather than rushing to catch up.
class ClockPacing {
 public:
  explicit ClockPacing(double rate) : sampleRate(rate) {}

  void wait(unsigned frames) noexcept {
    const Clock::time_point now = Clock::now();
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / sampleRate));
    if (!started || now - deadline > length) {
      deadline = now;
      started = true;
    }
    deadline += length;
    std::this_thread::sleep_until(deadline);
  }

 private:
  double sampleRate;
  bool started = false;
  Clock::time_point deadline;
};

class ClockOutput final : public AudioOutput {
 public:
  explicit ClockOutput(double rate) : pacing(rate) {}
  bool audible() const noexcept override { return false; }
  void write(const float*, unsigned frames) ORU_RTSAFE override { pacing.wait(frames); }
  bool failed() const noexcept override { return false; }

 private:
  ClockPacing pacing;
};

// ALSA prints its configuration errors on stderr itself ("cannot find card"); the program says once what
// happened instead, and the render thread must never log.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput final : public AudioOutput {
 public:
  AlsaOutput(snd_pcm_t* device, double rate, unsigned channelCount)
      : pcm(device), channels(channelCount), pacing(rate) {}
  ~AlsaOutput() override {
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
  }

  bool audible() const noexcept override { return !deviceFailed.load(std::memory_order_relaxed); }

  void write(const float* interleaved, unsigned frames) ORU_RTSAFE override {
    if (deviceFailed.load(std::memory_order_relaxed)) {
      pacing.wait(frames);
      return;
    }
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, interleaved + done * channels, frames - done);
      // An underrun (the render thread was late) or a suspend: prepare the device again and go on.
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) {
        deviceFailed.store(true, std::memory_order_relaxed);
        pacing.wait(frames);
        return;
      }
      done += static_cast<snd_pcm_uframes_t>(n);
    }
  }

  bool failed() const noexcept override { return deviceFailed.load(std::memory_order_relaxed); }

 private:
  snd_pcm_t* pcm;
  unsigned channels;
  ClockPacing pacing;  // after a failure
  std::atomic<bool> deviceFailed{false};
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::openDevice(double rate, unsigned channels, double latencySeconds,
                                                     std::string* reason) {
  snd_lib_error_set_handler(&quietAlsa);
  snd_pcm_t* pcm = nullptr;
  int status = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (status < 0) {
    if (reason) *reason = snd_strerror(status);
    return nullptr;
  }
  // Resampling allowed: the device plays the clip's rate whatever its own.
  status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                              static_cast<unsigned>(std::lround(rate)), 1,
                              static_cast<unsigned>(std::lround(latencySeconds * 1e6)));
  if (status < 0) {
    if (reason) *reason = snd_strerror(status);
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaOutput>(pcm, rate, channels);
}

std::unique_ptr<AudioOutput> AudioOutput::clock(double rate) { return std::make_unique<ClockOutput>(rate); }

}  // namespace host
