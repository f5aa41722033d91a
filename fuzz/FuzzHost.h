// The host side of the fuzz targets: one instance of the product opened through its factory record as
// the component loader opens one and driven only through the Audio Unit host calls, a render callback
// and a source unit that supply generated input, host buffer lists, and the way a finding ends the run.
// Everything here runs on the fuzzer's one thread.
#pragma once

#include <ComponentDispatch.h>
#include <Sorvanta.h>

#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzz {

// Ends the run with a message that names what was wrong: libFuzzer saves the input that got here.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void finding(const char* format, ...) {
  std::fprintf(stderr, "\nFUZZ FINDING: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

// With SORVANTA_FUZZ_TRACE set, a target describes each call it makes on stderr: how a saved input is
// read when a finding needs explaining.
inline bool tracing() {
  static const bool on = std::getenv("SORVANTA_FUZZ_TRACE") != nullptr;
  return on;
}
__attribute__((format(printf, 1, 2))) inline void trace(const char* format, ...) {
  if (!tracing()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
}

// Runs the parameter announcements the instance posted, as a host's run loop does between its work.
inline void drainMainQueue() {
  while (oru_dispatch_drain_main_queue() > 0) {
  }
}

// The product's identity as its bundle announces it (build settings), with a type chosen by the target.
inline AudioComponentDescription productDescription(OSType type = kAudioUnitType_Effect) {
  return AudioComponentDescription{type, ORU_SUBTYPE_CODE, ORU_MANUFACTURER_CODE, 0, 0};
}

// One open instance. The record is the host's handle; closing drains the main queue first, so no
// announcement outlives the instance it names.
class Unit {
 public:
  explicit Unit(OSType type = kAudioUnitType_Effect) : description(productDescription(type)) {
    record.plugIn = oru::componentFactory<Sorvanta>(&description);
    if (record.plugIn == nullptr) finding("the factory returned no record");
    if (const OSStatus status = record.plugIn->Open(record.plugIn, &record); status != noErr)
      finding("Open failed with %d", static_cast<int>(status));
  }
  ~Unit() {
    drainMainQueue();
    record.plugIn->Close(record.plugIn);
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  AudioUnit get() { return &record; }
  const AudioComponentDescription& componentDescription() const { return description; }

  // Both formats at one rate, in the canonical float layout.
  OSStatus setFormats(double rate, UInt32 inChannels, UInt32 outChannels) {
    AudioStreamBasicDescription in = oru::canonicalFormat(rate, inChannels);
    AudioStreamBasicDescription out = oru::canonicalFormat(rate, outChannels);
    if (const OSStatus s = AudioUnitSetProperty(get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                                &in, sizeof in))
      return s;
    return AudioUnitSetProperty(get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out, sizeof out);
  }
  OSStatus setUInt32(AudioUnitPropertyID id, UInt32 value) {
    return AudioUnitSetProperty(get(), id, kAudioUnitScope_Global, 0, &value, sizeof value);
  }
  UInt32 outputChannels() {
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    AudioUnitGetProperty(get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size);
    return f.mChannelsPerFrame;
  }
  UInt32 maximumFrames() {
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    AudioUnitGetProperty(get(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, &size);
    return frames;
  }
  double latencySeconds() {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    AudioUnitGetProperty(get(), kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size);
    return seconds;
  }

 private:
  AudioComponentDescription description;
  ComponentInstanceRecord record{};
};

// Planar input the unit pulls: the target fills `samples` (one vector per channel, at least as long as
// any pull) before each render call. A pull copies into the buffers the unit offers or, with
// `ownStorage`, points them at the samples, as a host that renders into its own memory does.
struct InputFeed {
  std::vector<std::vector<float>> samples;
  OSStatus status = noErr;  // what the pull returns
  bool ownStorage = false;
  unsigned pulls = 0;

  static OSStatus pull(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* io) {
    auto& self = *static_cast<InputFeed*>(context);
    ++self.pulls;
    if (self.status != noErr) return self.status;
    if (io == nullptr) finding("the unit pulled its input without a buffer list");
    for (UInt32 b = 0; b < io->mNumberBuffers; ++b) {
      AudioBuffer& buffer = io->mBuffers[b];
      std::vector<float>& source = self.samples.at(std::min<std::size_t>(b, self.samples.size() - 1));
      if (source.size() < frames) source.resize(frames, 0.0f);
      if (self.ownStorage) {
        buffer.mData = source.data();
        buffer.mDataByteSize = frames * sizeof(float);
        continue;
      }
      if (buffer.mData == nullptr || buffer.mDataByteSize < frames * sizeof(float))
        finding("input buffer %u offers %u bytes for %u frames", static_cast<unsigned>(b),
                static_cast<unsigned>(buffer.mDataByteSize), static_cast<unsigned>(frames));
      std::copy_n(source.data(), frames, static_cast<float*>(buffer.mData));
    }
    return noErr;
  }
  AURenderCallbackStruct callback() { return {pull, this}; }
};

// Another unit's output as a connection sees it: a component instance whose plug-in interface serves
// Render only, from an InputFeed.
class SourceUnit {
 public:
  explicit SourceUnit(InputFeed& source) : feed(source) {}
  SourceUnit(const SourceUnit&) = delete;
  SourceUnit& operator=(const SourceUnit&) = delete;
  AudioUnit handle() { return &record; }

 private:
  static OSStatus render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* io) {
    return InputFeed::pull(&reinterpret_cast<SourceUnit*>(self)->feed, flags, stamp, bus, frames, io);
  }
  static AudioComponentMethod lookup(SInt16 selector) {
    return selector == kAudioUnitRenderSelect ? reinterpret_cast<AudioComponentMethod>(render) : nullptr;
  }

  AudioComponentPlugInInterface plugIn{nullptr, nullptr, lookup, nullptr};  // first: self is its address
  InputFeed& feed;
  ComponentInstanceRecord record{&plugIn};
};

// A buffer list as a host passes one: room for `buffers` buffers, each with host storage of `frames`
// samples or a null data pointer (the unit then supplies storage).
class HostBuffers {
 public:
  HostBuffers(unsigned buffers, unsigned frames, bool withStorage)
      : bytes(offsetof(AudioBufferList, mBuffers) + std::max(buffers, 1u) * sizeof(AudioBuffer)),
        storage(withStorage ? buffers : 0, std::vector<float>(frames, 0.0f)) {
    AudioBufferList* l = list();
    l->mNumberBuffers = buffers;
    for (unsigned b = 0; b < buffers; ++b) {
      l->mBuffers[b] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)),
                                   withStorage ? storage[b].data() : nullptr};
    }
  }
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(bytes.data()); }

  // After a successful render every buffer must point at frames readable samples; returns their sum
  // so that reading them cannot be optimised away.
  double readBack(unsigned frames) {
    AudioBufferList* l = list();
    double sum = 0;
    for (UInt32 b = 0; b < l->mNumberBuffers; ++b) {
      const AudioBuffer& buffer = l->mBuffers[b];
      if (buffer.mData == nullptr) finding("output buffer %u left without data after a render", static_cast<unsigned>(b));
      if (buffer.mDataByteSize < frames * sizeof(float))
        finding("output buffer %u holds %u bytes for %u frames", static_cast<unsigned>(b),
                static_cast<unsigned>(buffer.mDataByteSize), frames);
      const auto* samples = static_cast<const float*>(buffer.mData);
      for (unsigned i = 0; i < frames; ++i) sum += samples[i];
    }
    return sum;
  }
  const float* channel(unsigned b) { return static_cast<const float*>(list()->mBuffers[b].mData); }

 private:
  std::vector<unsigned char> bytes;
  std::vector<std::vector<float>> storage;
};

inline AudioTimeStamp sampleTime(double frame) {
  AudioTimeStamp stamp{};
  stamp.mSampleTime = frame;
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  return stamp;
}

}  // namespace fuzz
