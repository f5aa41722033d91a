// Material for an instance, rendered as a host renders it: the instance initialised with a render callback
// that plays a stereo signal whose magnitude is the chosen level on every sample (alternating sign), and
// blocks of 512 frames pulled through AudioUnitRender on the calling thread.
#pragma once

#include "HostRender.h"

#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace panel_test {

class SignalFeed {
 public:
  // Initialises unit (which the feed does not own) and takes its input; check ready() with ASSERT_TRUE.
  explicit SignalFeed(AudioUnit unit) : au(unit) {
    if (!au || AudioUnitInitialize(au) != noErr) return;
    initialised = true;
    const AURenderCallbackStruct callback = input.callback();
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
    for (auto frames = static_cast<long>(seconds * sampleRate); frames > 0; frames -= kFrames) {
      const auto n = static_cast<UInt32>(std::min<long>(frames, kFrames));
      const AudioTimeStamp stamp = oru::test::sampleTime(static_cast<double>(input.position));
      AudioUnitRenderActionFlags flags = 0;
      ASSERT_EQ(AudioUnitRender(au, &flags, &stamp, 0, n, output.own(n)), noErr);
    }
  }

  double sampleRate = 44100;

 private:
  AudioUnit au;
  bool initialised = false;
  bool isReady = false;
  float level = 0;
  oru::test::InputFeed input{[this](unsigned, std::uint64_t n) { return n % 2 ? -level : level; }};
  oru::test::HostBuffers output{2, 512};
};

}  // namespace panel_test
