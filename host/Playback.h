// The gui command's audio: a clip played in a loop through the unit on a real-time render thread, as a
// host's audio thread does. Each block is pulled through the unit's render callback from the clip, rendered
// into buffers made beforehand and handed to the output, which paces the thread. Nothing on that thread
// allocates, locks or logs.
#pragma once

#include "AudioFile.h"
#include "AudioOutput.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/RealTime.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace host {

class Playback {
 public:
  // Installs the render callback on the unit's input and starts the render thread. The unit must be
  // initialized for the clip's rate and channel count with at least blockFrames per call; unit, clip and
  // output must outlive the playback. Throws HostError (1) when the unit refuses the callback. Main thread.
  Playback(AudioUnit unit, const AudioData& clip, unsigned blockFrames, AudioOutput& output);
  // Stops.
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Ends the render thread after its present block, joins it and clears the render callback; nothing
  // happens the second time. Main thread.
  void stop();

  // Render calls that failed (their block was played as silence), so far. Any thread.
  std::uint64_t failedRenders() const noexcept { return failures.load(std::memory_order_relaxed); }

 private:
  void run() ORU_RTSAFE;
  void renderBlock() ORU_RTSAFE;
  // The unit's input pull: the clip's next frames, from its start again after its end.
  static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                              UInt32 bus, UInt32 frames, AudioBufferList* data) ORU_RTSAFE;

  AudioUnit unit;
  const AudioData& clip;
  unsigned blockFrames;
  AudioOutput& output;

  // Render thread only, once started.
  std::size_t clipPosition = 0;  // the next frame of the clip the unit pulls
  double sampleTime = 0;         // frames rendered so far
  std::vector<std::vector<float>> planes;  // the unit's output, one buffer per channel
  std::vector<float> interleaved;
  std::vector<unsigned char> listBytes;  // the output AudioBufferList

  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> failures{0};
  std::thread thread;  // last: started when everything above is ready
};

}  // namespace host
