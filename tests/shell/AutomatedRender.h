// Sorvanta rendered as a host's render thread drives it: one instance opened through its factory record,
// stereo at 48 kHz, input from a render callback, and before every render call the parameter writes of an
// automated mix (AudioUnitSetParameter on every block, scheduled events on some), with block sizes that
// vary as a host's do. Some blocks also switch AUTO GAIN on over a non-zero OUTPUT, which asks for a
// deferred announcement of OUTPUT, and some first make a render call the unit must refuse, which asks for
// one of LastRenderError. Used in-process by the render path tests and by the system-call probe.
//
// Everything is set up by the constructor; block() is what the render thread does between two wake-ups.
#pragma once

#include "HostHarness.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <oru/RealTime.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace oru::test {

class AutomatedRender {
 public:
  static constexpr UInt32 kMaxFrames = 512;
  static constexpr unsigned kChannels = 2;
  static constexpr double kRate = 48000.0;

  AutomatedRender() {
    list.mNumberBuffers = kChannels;
    keep(instance.openResult());
    if (setupStatus != noErr) return;
    keep(instance.setFormats(kRate, kChannels, kChannels));
    keep(instance.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, kMaxFrames));
    keep(instance.setRenderCallback({&AutomatedRender::supplyInput, this}));
    keep(AudioUnitInitialize(unit()));
  }
  AutomatedRender(const AutomatedRender&) = delete;
  AutomatedRender& operator=(const AutomatedRender&) = delete;

  // The first failing status of opening and setting up the instance; 0 when it is ready to render.
  OSStatus setup() const { return setupStatus; }
  AudioUnit unit() noexcept { return instance.unit(); }

  // Block k of the automation: the parameter writes, on some blocks a render call that must be refused,
  // then one render call. The render call's status.
  OSStatus block(unsigned k) ORU_RTSAFE {
    automate(k);
    const UInt32 frames = blockFrames(k);
    if (refuses(k)) {
      // The right buffer a sample short: nothing may be written, the call gives -50.
      fillList(frames);
      list.mBuffers[1].mDataByteSize -= sizeof(float);
      if (renderCall(frames) != kAudio_ParamError) ++wrongRefusals;
      ++refusals;
    }
    fillList(frames);
    const OSStatus status = renderCall(frames);
    rendered += frames;
    AudioUnitParameterValue reduction = 0;
    AudioUnitGetParameter(unit(), SorvantaParam::GainReduction, kAudioUnitScope_Global, 0, &reduction);
    deepestReduction = std::min(deepestReduction, reduction);
    return status;
  }

  std::uint64_t framesRendered() const { return rendered; }
  // How often AUTO GAIN went on over a non-zero OUTPUT (each asks for one announcement of OUTPUT).
  unsigned outputPulls() const { return pulls; }
  // The render calls made to be refused, and those of them that did not give -50.
  unsigned refusedCalls() const { return refusals; }
  unsigned wronglyRefusedCalls() const { return wrongRefusals; }
  static bool refuses(unsigned k) ORU_RTSAFE { return k % 50 == 7; }
  // The GAIN REDUCTION meter's lowest reading after a block (dB): shows the compressor did work.
  float deepestReductionDb() const { return deepestReduction; }

 private:
  // Mostly the maximum, with sizes from 1 frame up in between, as hosts split blocks at loop points and
  // automation.
  static UInt32 blockFrames(unsigned k) ORU_RTSAFE {
    if (k % 7 == 3) return 1 + (k * 37) % kMaxFrames;
    if (k % 11 == 5) return 1;
    return kMaxFrames;
  }

  void set(AudioUnitParameterID id, float value) ORU_RTSAFE {
    AudioUnitSetParameter(unit(), id, kAudioUnitScope_Global, 0, value, 0);
  }

  void fillList(UInt32 frames) ORU_RTSAFE {
    for (unsigned c = 0; c < kChannels; ++c) {
      list.mBuffers[c] = AudioBuffer{1, frames * static_cast<UInt32>(sizeof(float)), output[c]};
    }
  }

  OSStatus renderCall(UInt32 frames) ORU_RTSAFE {
    AudioTimeStamp stamp{};
    stamp.mSampleTime = static_cast<Float64>(rendered);
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    return AudioUnitRender(unit(), &flags, &stamp, 0, frames, &list);
  }

  // Every writable control moves. The toggles that make the engine recompute its coefficients change
  // often: ATTACK, RELEASE and SC HPF every block, LOOK-AHEAD, AUTO RELEASE, STEREO LINK and MID / SIDE every
  // few. AUTO GAIN is on for stretches of 41 blocks, and in between switched on for one block in four by a
  // scheduled event over an OUTPUT of +3 dB. Each block starts with AUTO GAIN off and OUTPUT written, so
  // that every switch-on over a non-zero OUTPUT pulls OUTPUT to 0 and asks for its announcement.
  void automate(unsigned k) ORU_RTSAFE {
    using P = SorvantaParam;
    const auto f = [](unsigned v) { return static_cast<float>(v); };
    set(P::Threshold, -40.0f + f(k % 41));
    set(P::Ratio, 1.0f + f(k % 20));
    set(P::Attack, 0.1f + f(k % 997) * 0.1f);
    set(P::Release, 10.0f + f((k * 13) % 1990));
    set(P::Knee, f(k % 25));
    set(P::ScHpf, 20.0f + f((k * 7) % 481));
    set(P::Mix, f((k * 3) % 101));
    set(P::AutoRelease, f((k / 31) % 2));
    set(P::LookAhead, f((k / 3) % 2));
    set(P::StereoLink, f((k / 29) % 2));
    set(P::MidSide, f((k / 23) % 2));
    set(P::PeakCrest, -3.0f + f(k % 16));
    set(P::ReleasePeak, 10.0f + f((k * 11) % 1990));
    set(P::Delta, k % 97 < 5 ? 1.0f : 0.0f);
    set(P::Color, f(k % 4));
    const bool autoGainStretch = (k / 41) % 2 == 1;
    const bool scheduledSwitchOn = !autoGainStretch && k % 4 == 1;
    const float outputDb = scheduledSwitchOn ? 3.0f : -12.0f + f(k % 25);
    set(P::AutoGain, 0.0f);
    set(P::Output, outputDb);
    if (autoGainStretch) {
      set(P::AutoGain, 1.0f);
      set(P::Output, outputDb);  // held at 0
    }
    if (scheduledSwitchOn) {
      AudioUnitParameterEvent on{};
      on.scope = kAudioUnitScope_Global;
      on.parameter = P::AutoGain;
      on.eventType = kParameterEvent_Immediate;
      on.eventValues.immediate = {0, 1.0f};
      AudioUnitScheduleParameters(unit(), &on, 1);
    }
    if ((autoGainStretch || scheduledSwitchOn) && outputDb != 0.0f) ++pulls;
    set(P::Learn, (k / 700) % 4 == 3 ? 0.0f : 1.0f);
    set(P::LearnHit, f(k / 150) + 0.25f);  // a new capture request every 150 blocks

    // Every third block the host's scheduled events: ramps of THRESHOLD and SC HPF across the block and
    // an immediate RELEASE at an offset into it.
    if (k % 3 != 0) return;
    AudioUnitParameterEvent events[3] = {};
    for (AudioUnitParameterEvent& event : events) event.scope = kAudioUnitScope_Global;
    events[0].parameter = P::Threshold;
    events[0].eventType = kParameterEvent_Ramped;
    events[0].eventValues.ramp = {0, blockFrames(k), -30.0f, -48.0f + f(k % 49)};
    events[1].parameter = P::ScHpf;
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp = {0, blockFrames(k), 60.0f, 20.0f + f((k * 17) % 481)};
    events[2].parameter = P::Release;
    events[2].eventType = kParameterEvent_Immediate;
    events[2].eventValues.immediate = {blockFrames(k) / 2, 10.0f + f((k * 29) % 1990)};
    AudioUnitScheduleParameters(unit(), events, 3);
  }

  // Noise bursts over a tone, 100 ms of noise every 300 ms, so the compressor attacks and releases all the
  // time; the channels differ.
  static OSStatus supplyInput(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32,
                              UInt32 frames, AudioBufferList* data) ORU_RTSAFE {
    auto& self = *static_cast<AutomatedRender*>(context);
    const auto start = static_cast<std::uint64_t>(stamp->mSampleTime);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      auto* out = static_cast<float*>(data->mBuffers[b].mData);
      for (UInt32 n = 0; n < frames; ++n) {
        const std::uint64_t i = start + n;
        self.noise = self.noise * 1664525u + 1013904223u;
        const float burst = (i / 4800) % 3 == 0 ? static_cast<float>(self.noise >> 8) / 8388608.0f - 1.0f : 0.0f;
        const float tone = 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 0.005f * static_cast<float>(i % 200));
        out[n] = (b == 0 ? 0.8f : -0.6f) * burst + tone;
      }
    }
    return noErr;
  }

  FactoryInstance<Sorvanta> instance;
  OSStatus setupStatus = noErr;
  float output[kChannels][kMaxFrames] = {};
  // The output buffer list, with room for one buffer per channel.
  alignas(AudioBufferList) unsigned char
      listBytes[offsetof(AudioBufferList, mBuffers) + kChannels * sizeof(AudioBuffer)] = {};
  AudioBufferList& list = *reinterpret_cast<AudioBufferList*>(listBytes);
  std::uint64_t rendered = 0;
  std::uint32_t noise = 7;
  float deepestReduction = 0.0f;
  unsigned pulls = 0;
  unsigned refusals = 0;
  unsigned wrongRefusals = 0;

  void keep(OSStatus status) {
    if (setupStatus == noErr) setupStatus = status;
  }
};

}  // namespace oru::test
