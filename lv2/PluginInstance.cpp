// Set-up through the Audio Unit calls, the control ports as parameter writes, render slices, the output
// ports and the panel's answers.
#include "PluginInstance.h"

#include "HostOptions.h"

#include <ComponentDispatch.h>
#include <LearnBlock.h>
#include <Parameters.h>
#include <Product.h>
#include <RenderStatus.h>

#include <dispatch/dispatch.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace oru::lv2 {

namespace {

AudioComponentDescription productDescription() {
  return {contract::kProduct.componentType, contract::kProduct.componentSubtype,
          contract::kProduct.componentManufacturer, 0, 0};
}

template <typename T>
OSStatus setGlobal(AudioUnit unit, AudioUnitPropertyID id, const T& value) {
  return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

}  // namespace

PluginInstance::PluginInstance(unsigned channelCount, unsigned blockLength, const StatusURIDs& ids) noexcept
    : channels(channelCount), maxFrames(blockLength), urids(ids) {}

PluginInstance* PluginInstance::create(AudioComponentFactoryFunction factory, unsigned channels, double sampleRate,
                                       unsigned blockFrames, const StatusURIDs& urids) noexcept {
  if (factory == nullptr || channels < 1 || channels > kMaxChannels || blockFrames < 1) return nullptr;
  try {
    std::unique_ptr<PluginInstance> instance(new PluginInstance(channels, blockFrames, urids));
    if (!instance->open(factory, sampleRate)) return nullptr;
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

// The set-up a host makes before it renders: both formats, the largest block, the input callback,
// Initialize; then the latency, fixed from here on.
bool PluginInstance::open(AudioComponentFactoryFunction factory, double sampleRate) {
  const AudioComponentDescription description = productDescription();
  record.plugIn = factory(&description);
  if (record.plugIn == nullptr) return false;
  if (record.plugIn->Open(record.plugIn, &record) != noErr) return false;
  unit = reinterpret_cast<ComponentRecord*>(record.plugIn)->instance;
  if (unit == nullptr) return false;

  const AudioStreamBasicDescription format = canonicalFormat(sampleRate, channels);
  for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    if (AudioUnitSetProperty(handle(), kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format) != noErr)
      return false;
  }
  if (setGlobal(handle(), kAudioUnitProperty_MaximumFramesPerSlice, UInt32{maxFrames}) != noErr) {
    maxFrames = kDefaultBlockFrames;
    if (setGlobal(handle(), kAudioUnitProperty_MaximumFramesPerSlice, UInt32{maxFrames}) != noErr) return false;
  }
  const AURenderCallbackStruct callback{&PluginInstance::pullInput, this};
  if (AudioUnitSetProperty(handle(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                           sizeof callback) != noErr)
    return false;
  if (AudioUnitInitialize(handle()) != noErr) return false;

  Float64 seconds = 0.0;
  UInt32 size = sizeof seconds;
  if (AudioUnitGetProperty(handle(), kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) != noErr)
    return false;
  // Rounded as the component rounds its bypass delay, so the two always agree.
  latency = static_cast<float>(std::lround(seconds * sampleRate));
  return true;
}

PluginInstance::~PluginInstance() {
  if (record.plugIn != nullptr) record.plugIn->Close(record.plugIn);
  // No LV2 host runs our main queue: a deferred announcement the instance posted (at most one is ever
  // outstanding) would wait there for good, holding a pointer into this binary, which the host may unload.
  // Running the queue here lets it go; what other instances posted runs as well, to no listener.
  oru_dispatch_drain_main_queue();
}

void PluginInstance::connect(uint32_t port, void* data) ORU_RTSAFE {
  if (port == controlAtomPort(channels)) {
    controlAtoms = static_cast<const LV2_Atom_Sequence*>(data);
  } else if (port == notifyAtomPort(channels)) {
    notifyAtoms = static_cast<LV2_Atom_Sequence*>(data);
  } else if (port < portCount(channels)) {
    ports[port] = static_cast<float*>(data);
  }
}

void PluginInstance::activate() noexcept {
  AudioUnitReset(handle(), kAudioUnitScope_Global, 0);
  framesRendered = 0;
}

void PluginInstance::run(uint32_t frames) ORU_RTSAFE {
  applyControls();
  const PanelRequest request = readPanelRequests(controlAtoms, urids);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t slice = std::min(frames - done, maxFrames);
    renderSlice(done, slice);
    done += slice;
  }
  publishOutputs();
  answerPanel(request, frames);
}

// Writes a control port's value to its parameter as a host's write, unless it is the value written last
// time and `again` is false. True when it wrote.
bool PluginInstance::applyControl(uint32_t id, bool again) ORU_RTSAFE {
  const float* port = ports[id];
  if (port == nullptr) return false;
  const float value = *port;
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (written[id] && writtenBits[id] == bits && !again) return false;
  unit->setParameter(id, kAudioUnitScope_Global, 0, value, 0);
  writtenBits[id] = bits;
  written[id] = true;
  return true;
}

void PluginInstance::applyControls() ORU_RTSAFE {
  // The switch first; when it moves, the locked parameter is written again, so that it follows its port
  // once the lock lets go.
  const bool switchMoved = applyControl(contract::kLockSwitchParam, false);
  for (uint32_t id = 0; id < contract::Param::Count; ++id) {
    if (id == contract::kLockSwitchParam || contract::row(id).readOnly) continue;
    applyControl(id, id == contract::kLockedParam && switchMoved);
  }
  // LV2 disables at zero or below; a NaN enables, as the port's default does.
  if (const float* enable = ports[kEnablePort]; enable != nullptr) unit->setBypassOnRenderThread(*enable <= 0.0f);
}

void PluginInstance::renderSlice(uint32_t start, uint32_t frames) ORU_RTSAFE {
  sliceStart = start;
  auto* list = reinterpret_cast<AudioBufferList*>(outputList.data());
  list->mNumberBuffers = channels;
  std::array<float*, kMaxChannels> out{};
  for (unsigned c = 0; c < channels; ++c) {
    float* port = ports[audioOutputPort(channels, c)];
    out[c] = port != nullptr ? port + start : nullptr;
    // A missing output renders into the component's own buffers.
    list->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), out[c]};
  }
  AudioTimeStamp stamp{};
  stamp.mSampleTime = static_cast<Float64>(framesRendered);
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  const OSStatus status = AudioUnitRender(handle(), &flags, &stamp, 0, frames, list);
  for (unsigned c = 0; c < channels; ++c) {
    if (out[c] == nullptr) continue;
    const void* data = list->mBuffers[c].mData;
    if (status != noErr || data == nullptr) {
      std::memset(out[c], 0, std::size_t{frames} * sizeof(float));
    } else if (data != out[c]) {
      std::memcpy(out[c], data, std::size_t{frames} * sizeof(float));
    }
  }
  framesRendered += frames;
}

void PluginInstance::publishOutputs() ORU_RTSAFE {
  for (uint32_t id = 0; id < contract::Param::Count; ++id) {
    if (contract::row(id).readOnly && ports[id] != nullptr)
      unit->getParameter(id, kAudioUnitScope_Global, 0, ports[id]);
  }
  if (ports[kLatencyPort] != nullptr) *ports[kLatencyPort] = latency;
}

// The notify port holds this run's answers and nothing older: an empty sequence when nothing was asked. Both
// properties are read as the panel of the component reads them, the learn block straight into the host's
// buffer. The answers are stamped with the run's last frame, the moment they describe.
void PluginInstance::answerPanel(const PanelRequest& request, uint32_t frames) ORU_RTSAFE {
  if (notifyAtoms == nullptr) return;
  NotifyWriter notify(notifyAtoms, urids);
  if (!request.status) return;
  const int64_t frame = frames > 0 ? int64_t{frames} - 1 : 0;
  contract::RenderStatus status{};
  UInt32 size = sizeof status;
  const OSStatus read =
      AudioUnitGetProperty(handle(), contract::kRenderStatusPropertyId, kAudioUnitScope_Global, 0, &status, &size);
  if (read != noErr || !notify.status(frame, status) || !request.learn) return;
  void* block = notify.reserveLearn(frame);
  if (block == nullptr) return;
  size = contract::kLearnBlockSize;
  if (AudioUnitGetProperty(handle(), contract::kLearnPropertyId, kAudioUnitScope_Global, 0, block, &size) == noErr &&
      size == contract::kLearnBlockSize)
    notify.commitLearn();
}

OSStatus PluginInstance::pullInput(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                   UInt32 frames, AudioBufferList* data) ORU_RTSAFE {
  const auto* instance = static_cast<const PluginInstance*>(self);
  if (instance == nullptr || data == nullptr) return kAudio_ParamError;
  for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
    AudioBuffer& buffer = data->mBuffers[b];
    if (buffer.mData == nullptr || buffer.mDataByteSize < frames * sizeof(float)) return kAudio_ParamError;
    const float* port = b < instance->channels ? instance->ports[audioInputPort(b)] : nullptr;
    if (port != nullptr) {
      std::memcpy(buffer.mData, port + instance->sliceStart, std::size_t{frames} * sizeof(float));
    } else {
      std::memset(buffer.mData, 0, std::size_t{frames} * sizeof(float));
    }
  }
  return noErr;
}

}  // namespace oru::lv2
