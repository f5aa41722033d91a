// A host in miniature, in process, for the shell's tests and the fuzz targets: an instance opened through
// its component's factory record as the loader opens one and driven through the Audio Unit host calls (or,
// for the shell's own render tests, through the object), with the host's side of rendering from
// HostRender.h and the main queue run as a host's run loop runs it. An instance is opened, set up and
// closed on one non-render thread, which owns it.
#pragma once

#include "HostRender.h"

#include <AudioUnitBase.h>
#include <ComponentDispatch.h>
#include <Product.h>

#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

namespace oru::test {

// The product's identity as its bundle announces it (the build settings), with a type of the caller's
// choosing.
inline AudioComponentDescription productDescription(OSType type = contract::kProduct.componentType) {
  return AudioComponentDescription{type, contract::kProduct.componentSubtype, contract::kProduct.componentManufacturer,
                                   0, 0};
}

// Runs what instances posted to the main queue until it stays empty, as a host's run loop does between
// its work. The host's main thread.
inline void drainMainQueue() {
  while (oru_dispatch_drain_main_queue() > 0) {
  }
}

// One open instance of T, opened through oru::componentFactory<T> as the exported factory and the loader
// do. The record is the host's handle.
template <class T>
class FactoryInstance {
 public:
  explicit FactoryInstance(const AudioComponentDescription& componentDescription = productDescription())
      : given(componentDescription) {
    record.plugIn = oru::componentFactory<T>(&given);
    openStatus = record.plugIn != nullptr ? record.plugIn->Open(record.plugIn, &record) : kAudio_MemFullError;
  }
  ~FactoryInstance() {
    if (record.plugIn != nullptr) record.plugIn->Close(record.plugIn);
  }
  FactoryInstance(const FactoryInstance&) = delete;
  FactoryInstance& operator=(const FactoryInstance&) = delete;

  AudioUnit unit() noexcept { return &record; }
  OSStatus openResult() const noexcept { return openStatus; }
  const AudioComponentDescription& description() const noexcept { return given; }
  // The product object behind the record; null until Open succeeded.
  AudioUnitBase* object() noexcept {
    return record.plugIn != nullptr ? reinterpret_cast<ComponentRecord*>(record.plugIn)->instance : nullptr;
  }

  // The host's usual set-up calls, each the status of its AudioUnitSetProperty.
  OSStatus setFormat(AudioUnitScope scope, double rate, UInt32 channels) {
    const AudioStreamBasicDescription format = canonicalFormat(rate, channels);
    return AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
  }
  // Both formats at one rate, in the canonical float layout; input first.
  OSStatus setFormats(double rate, UInt32 inChannels, UInt32 outChannels) {
    if (const OSStatus s = setFormat(kAudioUnitScope_Input, rate, inChannels); s != noErr) return s;
    return setFormat(kAudioUnitScope_Output, rate, outChannels);
  }
  OSStatus setUInt32(AudioUnitPropertyID id, UInt32 value) {
    return AudioUnitSetProperty(unit(), id, kAudioUnitScope_Global, 0, &value, sizeof value);
  }
  OSStatus setRenderCallback(AURenderCallbackStruct callback) {
    return AudioUnitSetProperty(unit(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                sizeof callback);
  }

  // What the unit reports; 0 where the read fails.
  UInt32 outputChannels() {
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    AudioUnitGetProperty(unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size);
    return format.mChannelsPerFrame;
  }
  UInt32 maximumFrames() {
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    AudioUnitGetProperty(unit(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, &size);
    return frames;
  }
  double latencySeconds() {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    AudioUnitGetProperty(unit(), kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size);
    return seconds;
  }

 private:
  AudioComponentDescription given;
  ComponentInstanceRecord record{};
  OSStatus openStatus = kAudio_MemFullError;
};

// A render callback that renders the unit's object, as a connection from it pulls.
inline AURenderCallbackStruct objectRender(AudioUnitBase& unit) {
  const AURenderCallback render = [](void* object, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                                     UInt32 bus, UInt32 frames, AudioBufferList* io) {
    return static_cast<AudioUnitBase*>(object)->render(flags, stamp, bus, frames, io);
  };
  return {render, &unit};
}

// The set-up calls made on a unit's object rather than through the host calls.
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

}  // namespace oru::test
