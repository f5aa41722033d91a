// The render path of AudioUnitBase: buffer preparation, the render call with its input pull, in-place
// layout, bypass delay and MIDI slicing, the render-notify slots and the MIDI queue.
#include "AudioUnitBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace oru {

namespace {

constexpr unsigned kMaxChannels = 8;
constexpr UInt32 kSilenceFrames = 65536;  // the largest maximum frame count a host may set

// Handed out for host buffers without storage while a reconfiguration is under way. Shared by every
// instance and never written here.
float silenceBuffer[kSilenceFrames];

// Lowers the render flag on every way out of a render call, releasing what the call wrote to the
// thread that waits for it to leave.
class RenderingFlag {
 public:
  explicit RenderingFlag(std::atomic<bool>& rendering) noexcept : flag(rendering) {}
  ~RenderingFlag() { flag.store(false, std::memory_order_release); }
  RenderingFlag(const RenderingFlag&) = delete;
  RenderingFlag& operator=(const RenderingFlag&) = delete;

 private:
  std::atomic<bool>& flag;
};

// A host buffer the unit may write a block into: one without storage (the unit then points it at its
// own), or one channel with room for frames samples.
bool fitsBlock(const AudioBuffer& buffer, UInt32 frames) ORU_RTSAFE {
  return buffer.mData == nullptr ||
         (buffer.mNumberChannels == 1 && buffer.mDataByteSize >= std::size_t{frames} * sizeof(float));
}

// Points a null host buffer into the output scratch (channel i at i x stride) and gives every buffer one
// channel and frames samples.
void pointIntoScratch(AudioBuffer& buffer, float* scratch, std::size_t i, std::size_t stride,
                      UInt32 frames) noexcept {
  if (buffer.mData == nullptr) buffer.mData = scratch + i * stride;
  buffer.mNumberChannels = 1;
  buffer.mDataByteSize = frames * sizeof(float);
}

// One step of the bypass delay for a block: each line (length samples, one per output channel, line i
// fed by input channel min(i, inChannels - 1)) takes the block in while the samples it held come out
// into out[i], when out is given. Lines run from the last to the first so that an output written in
// place over input channel i never precedes a later line still reading that channel. A zero length
// passes the input straight through.
void runBypassDelay(float* lines, unsigned length, unsigned& pos, const float* const* in, unsigned inChannels,
                    float* const* out, unsigned outChannels, unsigned frames) noexcept {
  if (length == 0) {
    if (out == nullptr) return;
    for (unsigned i = outChannels; i-- > 0;) {
      const float* src = in[std::min(i, inChannels - 1)];
      if (src != out[i]) std::memmove(out[i], src, std::size_t{frames} * sizeof(float));
    }
    return;
  }
  const unsigned end = static_cast<unsigned>((std::size_t{pos} + frames) % length);
  if (out == nullptr) {
    // Only taking the block in, as on every render call that is not bypassed: the line ends up holding
    // the block's last samples, copied in at most two runs instead of one sample at a time.
    const unsigned kept = std::min(frames, length);
    for (unsigned i = outChannels; i-- > 0;) {
      float* line = lines + std::size_t{i} * length;
      const float* src = in[std::min(i, inChannels - 1)] + (frames - kept);
      const unsigned at = static_cast<unsigned>((std::size_t{pos} + frames - kept) % length);
      const unsigned first = std::min(kept, length - at);
      std::memcpy(line + at, src, std::size_t{first} * sizeof(float));
      std::memcpy(line, src + first, std::size_t{kept - first} * sizeof(float));
    }
    pos = end;
    return;
  }
  for (unsigned i = outChannels; i-- > 0;) {
    float* line = lines + std::size_t{i} * length;
    const float* src = in[std::min(i, inChannels - 1)];
    float* dst = out[i];
    unsigned at = pos;
    for (unsigned n = 0; n < frames; ++n) {
      const float x = src[n];
      dst[n] = line[at];
      line[at] = x;
      if (++at == length) at = 0;
    }
  }
  pos = end;
}

// Delay length in samples for a latency; a non-finite or negative latency gives none.
unsigned delaySamples(double latencySeconds, double sampleRate) {
  const double samples = latencySeconds * sampleRate;
  if (!(samples >= 0.0) || !(samples < 16777216.0)) return 0;
  return static_cast<unsigned>(std::lround(samples));
}

}  // namespace

// Preparation (non-render threads) ----------------------------------------------------------------------

void AudioUnitBase::allocateAndPrepare() {
  ReconfigureScope scope(*this);
  prepareUnlocked();
}

// Runs with the reconfiguration scope held, so no render call is inside the buffers or the product.
void AudioUnitBase::prepareUnlocked() {
  try {
    const std::size_t frames = maxFrames.load(std::memory_order_relaxed);
    const unsigned inChannels = instrument ? 0 : inFormat.mChannelsPerFrame;
    const unsigned outChannels = outFormat.mChannelsPerFrame;
    const std::size_t samples = frames * std::max(inChannels, outChannels);
    std::vector<float> in(samples, 0.0f);
    std::vector<float> out(samples, 0.0f);
    prepare(outFormat.mSampleRate, static_cast<unsigned>(frames), outChannels);
    reset();
    // The latency is known once the product is prepared for the rate.
    const unsigned length = delaySamples(latencySeconds(), outFormat.mSampleRate);
    std::vector<float> delay(std::size_t{length} * outChannels, 0.0f);
    inputScratch.swap(in);
    outputScratch.swap(out);
    bypassDelay.swap(delay);
    bypassDelayLength = length;
    bypassDelayPos = 0;
  } catch (...) {
    // Buffers that may not match the maximum frame count must never be rendered into.
    initialized.store(false, std::memory_order_release);
    throw;
  }
}

// Render ------------------------------------------------------------------------------------------------

OSStatus AudioUnitBase::render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                               UInt32 bus, UInt32 frames, AudioBufferList* ioData) ORU_RTSAFE {
  const OSStatus status = renderBlock(ioActionFlags, timeStamp, bus, frames, ioData);
  if (status != noErr) keepRenderError(status);
  return status;
}

// Held until LastRenderError is read; listeners hear of a change, not of every failure.
void AudioUnitBase::keepRenderError(OSStatus status) ORU_RTSAFE {
  if (lastRenderError.exchange(status, std::memory_order_relaxed) != status && notices) {
    notices->announceRenderError();
  }
}

OSStatus AudioUnitBase::renderBlock(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                    UInt32 bus, UInt32 frames, AudioBufferList* ioData) ORU_RTSAFE {
  // Raised before looking at the reconfiguration flag: see ReconfigureScope.
  rendering.store(true, std::memory_order_seq_cst);
  RenderingFlag leaving(rendering);
  if (reconfiguring.load(std::memory_order_seq_cst)) {
    outputSilence(ioData, frames);
    return noErr;
  }

  // The call itself.
  if (!initialized.load(std::memory_order_acquire)) return kAudioUnitErr_Uninitialized;
  if (bus != 0) return kAudioUnitErr_InvalidElement;
  const std::size_t stride = maxFrames.load(std::memory_order_relaxed);
  if (frames > stride) return kAudioUnitErr_TooManyFramesToProcess;
  if (timeStamp == nullptr || ioData == nullptr) return kAudio_ParamError;
  const unsigned outChannels = outFormat.mChannelsPerFrame;
  if (ioData->mNumberBuffers != outChannels) return kAudioUnitErr_FormatNotSupported;

  // Before rendering.
  const AudioUnitRenderActionFlags flags = ioActionFlags != nullptr ? *ioActionFlags : 0;
  callNotify(flags | kAudioUnitRenderAction_PreRender, timeStamp, bus, frames, ioData);

  // A host buffer too small for the block, or not mono, is refused before anything is written.
  for (unsigned i = 0; i < outChannels; ++i) {
    if (!fitsBlock(ioData->mBuffers[i], frames)) {
      callNotify(flags | kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError, timeStamp,
                 bus, frames, ioData);
      return kAudio_ParamError;
    }
  }

  // Denormals flush to zero for the rest of the call.
  FlushToZeroGuard flushToZero;

  std::array<float*, kMaxChannels> out{};
  if (instrument) {
    // An instrument has no input.
    for (unsigned i = 0; i < outChannels; ++i) {
      pointIntoScratch(ioData->mBuffers[i], outputScratch.data(), i, stride, frames);
      out[i] = static_cast<float*>(ioData->mBuffers[i].mData);
    }
    renderInstrument(out.data(), outChannels, frames);
  } else {
    // Pull the input into the input scratch (or wherever the source points the buffers).
    const unsigned inChannels = inFormat.mChannelsPerFrame;
    inputBuffers->mNumberBuffers = inChannels;
    for (unsigned c = 0; c < inChannels; ++c) {
      AudioBuffer& buffer = inputBuffers->mBuffers[c];
      buffer.mNumberChannels = 1;
      buffer.mDataByteSize = frames * sizeof(float);
      buffer.mData = inputScratch.data() + c * stride;
    }
    AudioUnitRenderActionFlags pullFlags = 0;
    OSStatus status = kAudioUnitErr_NoConnection;
    if (inputCallback.inputProc != nullptr) {
      status = inputCallback.inputProc(inputCallback.inputProcRefCon, &pullFlags, timeStamp, 0, frames,
                                       inputBuffers);
    } else if (inputConnection.sourceAudioUnit != nullptr) {
      status = AudioUnitRender(inputConnection.sourceAudioUnit, &pullFlags, timeStamp,
                               inputConnection.sourceOutputNumber, frames, inputBuffers);
    }

    // A failed pull: a consistent buffer list for the host, a failed post-render notification, and
    // the queued MIDI events wait for the next block.
    if (status != noErr) {
      for (unsigned i = 0; i < outChannels; ++i) {
        pointIntoScratch(ioData->mBuffers[i], outputScratch.data(), i, stride, frames);
      }
      callNotify(flags | kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError, timeStamp,
                 bus, frames, ioData);
      return status;
    }

    // Input pointers as the source left them; a source that cleared one leaves our scratch.
    std::array<const float*, kMaxChannels> in{};
    for (unsigned c = 0; c < inChannels; ++c) {
      const void* data = inputBuffers->mBuffers[c].mData;
      in[c] = data != nullptr ? static_cast<const float*>(data) : inputScratch.data() + c * stride;
    }
    // The product may read as many inputs as outputs; further outputs read the last input.
    for (unsigned c = inChannels; c < kMaxChannels; ++c) in[c] = in[inChannels - 1];

    // Output pointers: the host's, else in place over the input, else the output scratch.
    for (unsigned i = 0; i < outChannels; ++i) {
      AudioBuffer& buffer = ioData->mBuffers[i];
      if (buffer.mData == nullptr) {
        buffer.mData = inPlace != 0 && i < inChannels ? const_cast<float*>(in[i]) : outputScratch.data() + i * stride;
      }
      buffer.mNumberChannels = 1;
      buffer.mDataByteSize = frames * sizeof(float);
      out[i] = static_cast<float*>(buffer.mData);
    }

    // Bypassed: the input delayed by the reported latency, no processing. Otherwise the delay line
    // still takes the input (before an in-place process overwrites it) so bypass can start at any block.
    if (bypass.load(std::memory_order_relaxed)) {
      bypassCopy(in.data(), inChannels, out.data(), outChannels, frames);
    } else {
      runBypassDelay(bypassDelay.data(), bypassDelayLength, bypassDelayPos, in.data(), inChannels, nullptr,
                     outChannels, frames);
      if (midiCount > 0) {
        renderEffectMIDI(in.data(), out.data(), outChannels, frames);
      } else {
        process(in.data(), out.data(), outChannels, frames);
      }
      renderCounter.fetch_add(1, std::memory_order_relaxed);
    }
    // The queue empties with every rendered block; a bypassed block drops its events.
    midiCount = 0;
  }

  // After rendering.
  callNotify(flags | kAudioUnitRenderAction_PostRender, timeStamp, bus, frames, ioData);
  return noErr;
}

bool AudioUnitBase::setBypassOnRenderThread(bool on) ORU_RTSAFE {
  if (on == isBypassed()) return true;
  // The render call's own guard, so that a reconfiguring thread waits for the reset as for a render call.
  rendering.store(true, std::memory_order_seq_cst);
  RenderingFlag leaving(rendering);
  if (reconfiguring.load(std::memory_order_seq_cst)) return false;
  if (!on && isInitialized()) reset();
  bypass.store(on, std::memory_order_relaxed);
  return true;
}

void AudioUnitBase::bypassCopy(const float* const* in, unsigned inChannels, float* const* out,
                               unsigned outChannels, unsigned frames) noexcept {
  runBypassDelay(bypassDelay.data(), bypassDelayLength, bypassDelayPos, in, inChannels, out, outChannels, frames);
}

void AudioUnitBase::outputSilence(AudioBufferList* ioData, UInt32 frames) noexcept {
  if (ioData == nullptr) return;
  const UInt32 silent = std::min(frames, kSilenceFrames);
  for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
    AudioBuffer& buffer = ioData->mBuffers[b];
    if (buffer.mData != nullptr) {
      const UInt32 room = buffer.mDataByteSize / sizeof(float);
      std::memset(buffer.mData, 0, std::size_t{std::min(frames, room)} * sizeof(float));
    } else {
      buffer.mData = silenceBuffer;
      buffer.mNumberChannels = 1;
      buffer.mDataByteSize = silent * sizeof(float);
    }
  }
}

// MIDI slicing ------------------------------------------------------------------------------------------

void AudioUnitBase::renderEffectMIDI(const float* const* in, float* const* out, unsigned channels,
                                     unsigned frames) noexcept {
  // Insertion sort by offset: stable, in place, and at most 512 events.
  MIDIEvent* events = midiQueue.data();
  const unsigned count = midiCount;
  for (unsigned k = 1; k < count; ++k) {
    const MIDIEvent event = events[k];
    unsigned j = k;
    for (; j > 0 && events[j - 1].offset > event.offset; --j) events[j] = events[j - 1];
    events[j] = event;
  }

  // Slices between the events inside the block, each event handled at the start of its slice.
  unsigned next = 0;
  std::array<const float*, kMaxChannels> sliceIn{};
  std::array<float*, kMaxChannels> sliceOut{};
  for (unsigned p = 0; p < frames;) {
    for (; next < count && events[next].offset <= p; ++next) handleMIDI(events[next]);
    unsigned end = next < count && events[next].offset < frames ? events[next].offset : frames;
    if (end <= p) end = p + 1;
    for (unsigned c = 0; c < channels; ++c) {
      if (in != nullptr) sliceIn[c] = in[c] + p;
      sliceOut[c] = out[c] + p;
    }
    process(in != nullptr ? sliceIn.data() : nullptr, sliceOut.data(), channels, end - p);
    p = end;
  }

  // Events at or beyond the end of the block.
  for (; next < count; ++next) handleMIDI(events[next]);
  midiCount = 0;
}

void AudioUnitBase::renderInstrument(float* const* out, unsigned channels, unsigned frames) noexcept {
  renderEffectMIDI(nullptr, out, channels, frames);
}

// Render notifications and the MIDI queue ---------------------------------------------------------------

void AudioUnitBase::callNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                               UInt32 frames, AudioBufferList* ioData) noexcept {
  for (NotifySlot& slot : notifySlots) {
    const AURenderCallback proc = slot.proc.load(std::memory_order_acquire);
    if (proc == nullptr) continue;
    // Each procedure sees the flags as given, whatever the one before it wrote.
    AudioUnitRenderActionFlags own = flags;
    proc(slot.context.load(std::memory_order_relaxed), &own, timeStamp, bus, frames, ioData);
  }
}

OSStatus AudioUnitBase::addRenderNotify(AURenderCallback proc, void* context) noexcept {
  for (NotifySlot& slot : notifySlots) {
    if (slot.proc.load(std::memory_order_relaxed) != nullptr) continue;
    slot.context.store(context, std::memory_order_relaxed);
    slot.proc.store(proc, std::memory_order_release);
    return noErr;
  }
  return kAudio_MemFullError;
}

OSStatus AudioUnitBase::removeRenderNotify(AURenderCallback proc, void* context) noexcept {
  for (NotifySlot& slot : notifySlots) {
    if (slot.proc.load(std::memory_order_relaxed) == proc && slot.context.load(std::memory_order_relaxed) == context) {
      slot.proc.store(nullptr, std::memory_order_release);
    }
  }
  return noErr;
}

OSStatus AudioUnitBase::midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) noexcept {
  if (!midiAccepting) return kAudioUnitErr_InvalidProperty;
  if (midiCount >= midiQueue.size()) return noErr;
  midiQueue[midiCount++] = MIDIEvent{offset, static_cast<uint8_t>(status & 0xFF), static_cast<uint8_t>(data1 & 0x7F),
                                     static_cast<uint8_t>(data2 & 0x7F)};
  return noErr;
}

}  // namespace oru
