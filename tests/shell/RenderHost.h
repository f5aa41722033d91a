// A small host for the render tests: buffer lists as hosts pass them, a render callback that supplies a
// generated signal, a component record that serves Render for connections, and the property writes a
// host makes before rendering.
#pragma once

#include <AudioUnitBase.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace oru::test {

// The generated input: channel c, absolute frame n. A swept tone with a slow tremolo so that the
// compressor's gain keeps moving; the channels differ.
inline float testSignal(unsigned c, std::uint64_t n) {
  const double t = static_cast<double>(n);
  const double tone = std::sin(2.0 * std::numbers::pi * (0.011 + 0.002 * c) * t + 0.7 * c);
  const double tremolo = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 0.00013 * t);
  return static_cast<float>(0.8 * tone * tremolo);
}

// A buffer list of one mono buffer per channel, with the host's own storage or with null data pointers
// (the unit then supplies the storage).
class HostBuffers {
 public:
  HostBuffers(unsigned channels, unsigned capacityFrames)
      : storage(std::make_unique<unsigned char[]>(sizeof(AudioBufferList) +
                                                   (channels > 0 ? channels - 1 : 0) * sizeof(AudioBuffer))),
        data(channels, std::vector<float>(capacityFrames, 0.0f)),
        count(channels) {}

  // The host's storage, frames samples per buffer.
  AudioBufferList* own(UInt32 frames) {
    AudioBufferList* l = list();
    l->mNumberBuffers = count;
    for (unsigned c = 0; c < count; ++c) l->mBuffers[c] = AudioBuffer{1, frames * 4, data[c].data()};
    return l;
  }
  // No storage: the unit points the buffers at its own.
  AudioBufferList* null(UInt32 frames) {
    AudioBufferList* l = list();
    l->mNumberBuffers = count;
    for (unsigned c = 0; c < count; ++c) l->mBuffers[c] = AudioBuffer{1, frames * 4, nullptr};
    return l;
  }
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.get()); }
  // The samples a buffer points at after a render call.
  const float* channel(unsigned c) { return static_cast<const float*>(list()->mBuffers[c].mData); }
  float* hostData(unsigned c) { return data[c].data(); }

 private:
  std::unique_ptr<unsigned char[]> storage;
  std::vector<std::vector<float>> data;
  unsigned count;
};

// A render callback that writes testSignal into the buffers it is given, or into its own storage when
// target is set (pointing the buffers there, as a host that renders into its own memory does), and
// counts its calls. Render thread only.
struct SignalSource {
  std::uint64_t position = 0;
  unsigned calls = 0;
  OSStatus status = noErr;  // what the pull returns
  float (*signal)(unsigned, std::uint64_t) = testSignal;
  float* const* target = nullptr;  // one buffer per channel, at least as long as any pull

  static OSStatus pull(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* io) {
    auto& self = *static_cast<SignalSource*>(context);
    ++self.calls;
    if (self.status != noErr) return self.status;
    for (unsigned c = 0; c < io->mNumberBuffers; ++c) {
      if (self.target != nullptr) io->mBuffers[c].mData = self.target[c];
      auto* dst = static_cast<float*>(io->mBuffers[c].mData);
      for (UInt32 n = 0; n < frames; ++n) dst[n] = self.signal(c, self.position + n);
    }
    self.position += frames;
    return noErr;
  }
  AURenderCallbackStruct callback() { return {pull, this}; }
};

// A component instance as the host holds it, whose plug-in interface serves Render only: what another
// unit's connection pulls from.
class RenderOnlyRecord {
 public:
  explicit RenderOnlyRecord(AudioUnitBase& target) : unit(target) {}
  RenderOnlyRecord(const RenderOnlyRecord&) = delete;
  RenderOnlyRecord& operator=(const RenderOnlyRecord&) = delete;
  AudioUnit handle() { return &record; }

 private:
  static OSStatus render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                         UInt32 bus, UInt32 frames, AudioBufferList* io) {
    return reinterpret_cast<RenderOnlyRecord*>(self)->unit.render(flags, timeStamp, bus, frames, io);
  }
  static AudioComponentMethod lookup(SInt16 selector) {
    return selector == kAudioUnitRenderSelect ? reinterpret_cast<AudioComponentMethod>(render) : nullptr;
  }

  // First, so the interface's address (the self the host passes) is this object's.
  AudioComponentPlugInInterface plugIn{nullptr, nullptr, lookup, nullptr};
  AudioUnitBase& unit;
  ComponentInstanceRecord record{&plugIn};
};

inline OSStatus setUInt32Property(AudioUnitBase& unit, AudioUnitPropertyID id, UInt32 value) {
  return unit.setProperty(id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

inline OSStatus setRenderCallback(AudioUnitBase& unit, AURenderCallbackStruct callback) {
  return unit.setProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                          sizeof callback);
}

inline OSStatus connectInput(AudioUnitBase& unit, AudioUnit source, UInt32 sourceOutput = 0) {
  const AudioUnitConnection connection{source, sourceOutput, 0};
  return unit.setProperty(kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                          sizeof connection);
}

// Both formats at one rate and channel count, the canonical float layout.
inline OSStatus setFormats(AudioUnitBase& unit, double rate, unsigned inChannels, unsigned outChannels) {
  if (const OSStatus s = unit.setFormat(kAudioUnitScope_Input, canonicalFormat(rate, inChannels), 0); s != noErr)
    return s;
  return unit.setFormat(kAudioUnitScope_Output, canonicalFormat(rate, outChannels), 0);
}

inline AudioTimeStamp sampleTime(double frame) {
  AudioTimeStamp ts{};
  ts.mSampleTime = frame;
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  return ts;
}

}  // namespace oru::test
