// Material for an instance, rendered as a host renders it: the instance initialised with a render callback
// that plays a stereo signal whose magnitude is the chosen level on every sample (alternating sign), and
// blocks of 512 frames pulled through AudioUnitRender on the calling thread.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace panel_test {

class SignalFeed {
 public:
  // Initialises unit (which the feed does not own) and takes its input; check ready() with ASSERT_TRUE.
  explicit SignalFeed(AudioUnit unit) : au(unit) {
    if (!au || AudioUnitInitialize(au) != noErr) return;
    initialised = true;
    const AURenderCallbackStruct callback{&SignalFeed::pull, this};
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    isReady = AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                   sizeof callback) == noErr &&
              AudioUnitGetProperty(au, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, &size) == noErr;
    sampleRate = rate;
  }
  ~SignalFeed() {
    if (initialised) AudioUnitUninitialize(au);
  }
  SignalFeed(const SignalFeed&) = delete;
  SignalFeed& operator=(const SignalFeed&) = delete;

  bool ready() const noexcept { return isReady; }

  // Renders seconds of the signal at amplitude (linear, both channels).
  void render(double seconds, float amplitude) {
    constexpr UInt32 kFrames = 512;
    level = amplitude;
    std::vector<float> left(kFrames), right(kFrames);
    unsigned char bytes[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* list = reinterpret_cast<AudioBufferList*>(bytes);
    for (auto frames = static_cast<long>(seconds * sampleRate); frames > 0; frames -= kFrames) {
      const auto n = static_cast<UInt32>(std::min<long>(frames, kFrames));
      list->mNumberBuffers = 2;
      list->mBuffers[0] = {1, n * 4, left.data()};
      list->mBuffers[1] = {1, n * 4, right.data()};
      AudioTimeStamp stamp{};
      stamp.mFlags = kAudioTimeStampSampleTimeValid;
      stamp.mSampleTime = static_cast<Float64>(position);
      AudioUnitRenderActionFlags flags = 0;
      ASSERT_EQ(AudioUnitRender(au, &flags, &stamp, 0, n, list), noErr);
    }
  }

  double sampleRate = 44100;

 private:
  static OSStatus pull(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* io) {
    auto& feed = *static_cast<SignalFeed*>(self);
    for (UInt32 n = 0; n < frames; ++n) {
      const float v = (feed.position + n) % 2 ? -feed.level : feed.level;
      for (UInt32 c = 0; c < io->mNumberBuffers; ++c) static_cast<float*>(io->mBuffers[c].mData)[n] = v;
    }
    feed.position += frames;
    return noErr;
  }

  AudioUnit au;
  bool initialised = false;
  bool isReady = false;
  float level = 0;
  uint64_t position = 0;
};

}  // namespace panel_test
