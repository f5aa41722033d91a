/*
 * Loops a clip through an audio unit on a thread of its own. The constructor makes the buffers,
 * installs supplyInput and only then starts run, which alternates renderBlock with a write to the
 * output until stop clears the flag. The unit pulls its input through supplyInput during
 * AudioUnitRender, so clip position, sample time and buffers need no lock. Only the running flag
 * and the failure count are shared between threads, and both are atomic.
 */
#include "Playback.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace host {

// The render thread increments this counter, so it must not fall back to a hidden lock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

Playback::Playback(AudioUnit renderUnit, const AudioData& source, unsigned frames, AudioOutput& sink)
    : unit(renderUnit), clip(source), blockFrames(frames), output(sink) {
  const std::size_t channels = clip.channels.size();
  planes.assign(channels, std::vector<float>(blockFrames, 0.0f));
  interleaved.assign(channels * blockFrames, 0.0f);
  // AudioBufferList declares a single trailing AudioBuffer, so the size is the offset of mBuffers
  // plus one entry per channel.
  listBytes.assign(offsetof(AudioBufferList, mBuffers) + std::max<std::size_t>(channels, 1) * sizeof(AudioBuffer), 0);

  const AURenderCallbackStruct callback{&Playback::supplyInput, this};
  if (const OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                                   0, &callback, sizeof callback);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses the render callback (" + statusText(status) + ")");
  }
  thread = std::thread([this] { run(); });
}

Playback::~Playback() { stop(); }

void Playback::stop() {
  if (!thread.joinable()) return;
  running.store(false, std::memory_order_relaxed);
  // Joined before the callback is cleared, so the callback is not taken away in the middle of a
  // render.
  thread.join();
  const AURenderCallbackStruct none{nullptr, nullptr};
  AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &none, sizeof none);
}

void Playback::run() ORU_RTSAFE {
  while (running.load(std::memory_order_relaxed)) {
    renderBlock();
    output.write(interleaved.data(), blockFrames);
  }
}

void Playback::renderBlock() ORU_RTSAFE {
  const std::size_t channels = planes.size();
  // Laid out again for every call: a unit may repoint the buffers it was given.
  auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
  list->mNumberBuffers = static_cast<UInt32>(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    list->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(blockFrames * sizeof(float)), planes[c].data()};
  }
  AudioTimeStamp stamp{};
  stamp.mSampleTime = sampleTime;
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  const OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, blockFrames, list);
  // Advances after a failed render too, so the unit's timeline keeps step with the blocks played.
  sampleTime += blockFrames;

  if (status != noErr) {
    failures.fetch_add(1, std::memory_order_relaxed);
    // Without this the output would repeat the previous block.
    std::fill(interleaved.begin(), interleaved.end(), 0.0f);
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const auto* data = static_cast<const float*>(list->mBuffers[c].mData);
    if (data == nullptr) data = planes[c].data();
    // Frame by frame: with 2 channels, frame 3 of channel 1 lands at index 7.
    for (unsigned i = 0; i < blockFrames; ++i) interleaved[i * channels + c] = data[i];
  }
}

OSStatus Playback::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                               UInt32 frames, AudioBufferList* data) ORU_RTSAFE {
  auto* self = static_cast<Playback*>(refCon);
  if (self == nullptr || data == nullptr) return kAudio_ParamError;
  const std::size_t length = self->clip.frames();
  const std::size_t channelCount = self->clip.channels.size();
  // Checks every buffer before copying, so a refused pull leaves the clip position where it was.
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    if (data->mBuffers[b].mData == nullptr || data->mBuffers[b].mDataByteSize < frames * sizeof(float)) {
      return kAudio_ParamError;
    }
  }
  std::size_t position = self->clipPosition;
  for (UInt32 done = 0; done < frames;) {
    // Copies up to the clip's end, then wraps: 256 frames from position 900 of a 1000-frame clip
    // are 100 frames, then 156 from the start.
    const std::size_t run = std::min<std::size_t>(frames - done, length - position);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      // Buffers beyond the clip's channels repeat its last one, so a mono clip fills both sides.
      const std::vector<float>& source = self->clip.channels[std::min<std::size_t>(b, channelCount - 1)];
      std::copy_n(source.data() + position, run, static_cast<float*>(data->mBuffers[b].mData) + done);
    }
    done += static_cast<UInt32>(run);
    position = (position + run) % length;
  }
  self->clipPosition = position;
  return noErr;
}

}  // namespace host
