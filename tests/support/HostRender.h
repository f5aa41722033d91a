// The host's side of rendering, for the shell's tests, the fuzz targets, the panel tests and the programs
// that render through an instance: buffer lists as hosts pass them, the input a unit pulls through a render
// callback or another unit's connection, and time stamps. Only the Audio Unit host calls: nothing here knows
// the unit behind them.
//
// Threads: the pulls of an InputFeed or a RenderOnlyRecord run on whichever thread renders; the rest on the
// host thread that owns the object. A unit that breaks the host's side of a call (it pulls without a buffer
// list, offers an input buffer too small for the pull, or leaves an output buffer without samples after a
// successful render) is a fault: hostFault reports it and ends the process.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace oru::test {

// How a fault is reported: null writes "HOST FAULT: <message>" to stderr. Either way the process then
// aborts. Set once, before anything renders (the fuzz targets name each fault a finding).
using HostFaultReporter = void (*)(const char* message);
inline HostFaultReporter gHostFaultReporter = nullptr;

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void hostFault(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (gHostFaultReporter != nullptr) gHostFaultReporter(message);
  std::fprintf(stderr, "\nHOST FAULT: %s\n", message);
  std::abort();
}

// A time stamp that carries the sample time alone, as most hosts' do.
inline AudioTimeStamp sampleTime(double frame) {
  AudioTimeStamp stamp{};
  stamp.mSampleTime = frame;
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  return stamp;
}

// A generated input: channel c, absolute frame n. A swept tone with a slow tremolo so that a compressor's
// gain keeps moving; the channels differ.
inline float testSignal(unsigned c, std::uint64_t n) {
  const double t = static_cast<double>(n);
  const double tone = std::sin(2.0 * std::numbers::pi * (0.011 + 0.002 * c) * t + 0.7 * c);
  const double tremolo = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 0.00013 * t);
  return static_cast<float>(0.8 * tone * tremolo);
}

// A buffer list as a host passes one: room for `buffers` mono buffers, with host storage of capacityFrames
// samples each; every call fills the list anew.
class HostBuffers {
 public:
  HostBuffers(unsigned buffers, unsigned capacityFrames)
      : bytes(offsetof(AudioBufferList, mBuffers) + std::max(buffers, 1u) * sizeof(AudioBuffer)),
        data(buffers, std::vector<float>(capacityFrames, 0.0f)) {}

  // The host's storage, frames (at most the capacity) samples per buffer.
  AudioBufferList* own(UInt32 frames) { return fill(frames, true); }
  // Null data pointers: the unit points the buffers at its own storage.
  AudioBufferList* null(UInt32 frames) { return fill(frames, false); }
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(bytes.data()); }
  // The samples a buffer points at after a render call.
  const float* channel(unsigned b) { return static_cast<const float*>(list()->mBuffers[b].mData); }
  float* hostData(unsigned b) { return data[b].data(); }

  // After a successful render every buffer must point at frames readable samples (else a fault); their
  // sum, so that reading them cannot be optimised away.
  double readBack(unsigned frames) {
    const AudioBufferList* l = list();
    double sum = 0;
    for (UInt32 b = 0; b < l->mNumberBuffers; ++b) {
      const AudioBuffer& buffer = l->mBuffers[b];
      if (buffer.mData == nullptr)
        hostFault("output buffer %u left without data after a render", static_cast<unsigned>(b));
      if (buffer.mDataByteSize < frames * sizeof(float))
        hostFault("output buffer %u holds %u bytes for %u frames", static_cast<unsigned>(b),
                  static_cast<unsigned>(buffer.mDataByteSize), frames);
      const auto* samples = static_cast<const float*>(buffer.mData);
      for (unsigned i = 0; i < frames; ++i) sum += samples[i];
    }
    return sum;
  }

 private:
  AudioBufferList* fill(UInt32 frames, bool withStorage) {
    AudioBufferList* l = list();
    l->mNumberBuffers = static_cast<UInt32>(data.size());
    for (std::size_t b = 0; b < data.size(); ++b) {
      l->mBuffers[b] =
          AudioBuffer{1, frames * static_cast<UInt32>(sizeof(float)), withStorage ? data[b].data() : nullptr};
    }
    return l;
  }

  std::vector<unsigned char> bytes;
  std::vector<std::vector<float>> data;
};

// The input a unit pulls through its render callback. Each pull writes, buffer by buffer, the generated
// `signal` of the channel and the absolute frame (from `position` on) when there is one, or else the
// planar `samples` the host filled (the last channel's for any buffer past them, padded with silence when
// shorter than the pull). With `ownStorage` the pull points the buffers at `samples` instead of writing
// into the unit's, as a host that renders into its own memory does; `samples` then needs a channel.
// A pull runs on the rendering thread and allocates only to pad `samples`.
struct InputFeed {
  using Signal = std::function<float(unsigned channel, std::uint64_t frame)>;

  InputFeed() = default;
  explicit InputFeed(Signal generated) : signal(std::move(generated)) {}

  Signal signal;
  std::vector<std::vector<float>> samples;
  bool ownStorage = false;
  OSStatus status = noErr;  // what a pull returns; it writes nothing unless noErr
  unsigned pulls = 0;
  std::uint64_t position = 0;

  static OSStatus pull(void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                       AudioBufferList* io) {
    auto& self = *static_cast<InputFeed*>(context);
    ++self.pulls;
    if (self.status != noErr) return self.status;
    if (io == nullptr) hostFault("the unit pulled its input without a buffer list");
    for (UInt32 b = 0; b < io->mNumberBuffers; ++b) {
      AudioBuffer& buffer = io->mBuffers[b];
      std::vector<float>* planar = nullptr;
      if (self.ownStorage || !self.signal) {
        planar = &self.samples.at(std::min<std::size_t>(b, self.samples.size() - 1));
        if (planar->size() < frames) planar->resize(frames, 0.0f);
      }
      if (self.ownStorage) {
        buffer.mData = planar->data();
        buffer.mDataByteSize = frames * static_cast<UInt32>(sizeof(float));
      } else if (buffer.mData == nullptr || buffer.mDataByteSize < frames * sizeof(float)) {
        hostFault("input buffer %u offers %u bytes for %u frames", static_cast<unsigned>(b),
                  static_cast<unsigned>(buffer.mDataByteSize), static_cast<unsigned>(frames));
      }
      auto* out = static_cast<float*>(buffer.mData);
      if (self.signal) {
        for (UInt32 n = 0; n < frames; ++n) out[n] = self.signal(b, self.position + n);
      } else if (!self.ownStorage) {
        std::copy_n(planar->data(), frames, out);
      }
    }
    self.position += frames;
    return noErr;
  }
  AURenderCallbackStruct callback() { return {pull, this}; }
};

// Another unit's output as a connection sees it: a component instance whose plug-in interface serves
// Render only, from a render callback (an InputFeed's, or one that renders another unit).
class RenderOnlyRecord {
 public:
  explicit RenderOnlyRecord(AURenderCallbackStruct renderSource) : source(renderSource) {}
  RenderOnlyRecord(const RenderOnlyRecord&) = delete;
  RenderOnlyRecord& operator=(const RenderOnlyRecord&) = delete;

  AudioUnit handle() noexcept { return &record; }

 private:
  static OSStatus render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* io) {
    const AURenderCallbackStruct& source = reinterpret_cast<RenderOnlyRecord*>(self)->source;
    return source.inputProc(source.inputProcRefCon, flags, stamp, bus, frames, io);
  }
  static AudioComponentMethod lookup(SInt16 selector) {
    return selector == kAudioUnitRenderSelect ? reinterpret_cast<AudioComponentMethod>(render) : nullptr;
  }

  // First, so that the interface's address (the self the host passes) is this object's.
  AudioComponentPlugInInterface plugIn{nullptr, nullptr, lookup, nullptr};
  AURenderCallbackStruct source;
  ComponentInstanceRecord record{&plugIn};
};

}  // namespace oru::test
