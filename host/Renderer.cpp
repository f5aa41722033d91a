/*
 * Drives the unit block by block and feeds it from the input frames. Each block is cut into calls
 * at the automation's events; a call points the buffer list at the output buffers and runs
 * AudioUnitRender, which pulls its input back through the callback. Both sides share the count of
 * rendered frames: it is the call's sample time and the callback's read position, so it moves on
 * only after a call succeeds.
 */
#include "Renderer.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

AudioBufferList* bufferList(std::vector<unsigned char>& bytes) { return reinterpret_cast<AudioBufferList*>(bytes.data()); }

}  // namespace

BlockRenderer::BlockRenderer(AudioUnit renderUnit, const InputFrames& source, unsigned frames, Automation* events)
    : unit(renderUnit), input(source), maxFrames(frames), automation(events) {
  const std::size_t channelCount = input.planes.size();
  // Sized once and not resized afterwards, so the pointers gathered next stay valid for the
  // renderer's life.
  outputs.assign(channelCount, std::vector<float>(maxFrames, 0.0f));
  for (const std::vector<float>& buffer : outputs) outputPointers.push_back(buffer.data());
  // AudioBufferList ends in an array declared with one element, so the bytes are counted from that
  // array's offset: two channels take the header plus two AudioBuffers.
  listBytes.assign(offsetof(AudioBufferList, mBuffers) + std::max<std::size_t>(channelCount, 1) * sizeof(AudioBuffer),
                   0);

  const AURenderCallbackStruct callback{&BlockRenderer::supplyInput, this};
  if (const OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                                   0, &callback, sizeof callback);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses the render callback (" + statusText(status) + ")");
  }
}

BlockRenderer::~BlockRenderer() {
  // The callback holds a pointer to this object, so the unit must not keep it beyond the object's
  // life.
  const AURenderCallbackStruct none{nullptr, nullptr};
  AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &none, sizeof none);
}

void BlockRenderer::render(unsigned frames) {
  unsigned done = 0;
  do {
    unsigned slice = frames - done;
    if (automation != nullptr) {
      if (const OSStatus status = automation->deliver(unit, rendered); status != noErr) {
        throw HostError(kRuntimeFailure, "the component refuses the automation at frame " + std::to_string(rendered) +
                                             " (" + statusText(status) + ")");
      }
      // Past the events just delivered, the next one ends this call.
      const std::size_t next = automation->nextFrame();
      // With 1024 frames rendered, a block of 512 and the next event at 1124, the first call takes
      // 100 frames at offset 0 and the second 412 at offset 100.
      if (next < rendered + slice) slice = static_cast<unsigned>(next - rendered);
    }
    renderCall(done, slice);
    done += slice;
  } while (done < frames);
}

void BlockRenderer::renderCall(unsigned offset, unsigned frames) {
  // The list is laid out again for every call: a unit may repoint buffers it was given.
  AudioBufferList* list = bufferList(listBytes);
  list->mNumberBuffers = static_cast<UInt32>(outputs.size());
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    list->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), outputs[c].data() + offset};
  }
  AudioTimeStamp stamp{};
  stamp.mSampleTime = static_cast<Float64>(rendered);
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  if (const OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, frames, list); status != noErr) {
    throw HostError(kRuntimeFailure, "render call at frame " + std::to_string(rendered) + " failed (" +
                                         statusText(status) + ")");
  }
  // Where the unit left the audio: our buffers, unless it pointed them elsewhere.
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    float* own = outputs[c].data() + offset;
    const void* data = list->mBuffers[c].mData;
    // Copied back so that output() finds the whole block in one place, even when the unit
    // repointed only some of its calls.
    if (data != own && data != nullptr) std::memcpy(own, data, frames * sizeof(float));
  }
  rendered += frames;
}

OSStatus BlockRenderer::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                    UInt32 frames, AudioBufferList* data) ORU_RTSAFE {
  const auto* self = static_cast<const BlockRenderer*>(refCon);
  if (self == nullptr || data == nullptr) return kAudio_ParamError;
  // The part of the call's frames the input holds, as offsets into the call.
  const InputFrames& in = self->input;
  const std::size_t start = self->rendered;
  // With input frames 100 to 129 and a call of 64 from frame 80, from is 20 and to is 50: 20
  // zeros, 30 input frames, 14 zeros. Without overlap both offsets meet and only zeros are
  // written.
  const std::size_t from = std::clamp(in.first, start, start + frames) - start;
  const std::size_t to = std::clamp(in.first + in.count, start + from, start + frames) - start;
  const std::size_t channelCount = in.planes.size();
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    auto* out = static_cast<float*>(data->mBuffers[b].mData);
    if (out == nullptr || data->mBuffers[b].mDataByteSize < frames * sizeof(float)) return kAudio_ParamError;
    std::fill(out, out + from, 0.0f);
    if (to > from) {
      // Buffers beyond the input's channels repeat its last one, so mono input feeds both sides of
      // a stereo unit.
      const float* source = in.planes[std::min<std::size_t>(b, channelCount - 1)];
      std::copy_n(source + (start + from - in.first), to - from, out + from);
    }
    std::fill(out + to, out + frames, 0.0f);
  }
  return noErr;
}

}  // namespace host
