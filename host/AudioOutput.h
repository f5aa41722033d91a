// Where the gui command's render thread sends its blocks: the default ALSA playback device, or, on a
// machine without one, the clock alone, so that the component still renders in real time without sound.
// Either way write() is the render thread's pacing: it returns when the next block is due.
#pragma once

#include <oru/RealTime.h>

#include <memory>
#include <string>

namespace host {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // The default ALSA device playing interleaved 32-bit float at rate (Hz) with channels, about
  // latencySeconds of buffering. Null, with the reason in *reason, when it cannot be opened or will not
  // take the format. ALSA's own diagnostics are silenced for the process. Main thread.
  static std::unique_ptr<AudioOutput> openDevice(double rate, unsigned channels, double latencySeconds,
                                                 std::string* reason);
  // No device: each write of frames returns at the deadline frames / rate after the previous one.
  static std::unique_ptr<AudioOutput> clock(double rate);

  // True when the blocks are heard.
  virtual bool audible() const noexcept = 0;
  // Render thread: plays frames of interleaved samples (frames × channels floats) and returns when the
  // output is ready for the next block: snd_pcm_writei blocks on the device; the clock sleeps until the
  // block's deadline. A device that fails for good makes the output fall back to the clock.
  virtual void write(const float* interleaved, unsigned frames) ORU_RTSAFE = 0;
  // Any thread, after the render thread stopped writing: true when the device failed while playing.
  virtual bool failed() const noexcept = 0;

 protected:
  AudioOutput() = default;
};

}  // namespace host
