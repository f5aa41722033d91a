// The parameter store of AudioUnitBase: host reads and writes, scheduled events, the lock pair, and the
// descriptions handed to the host.
#include "AudioUnitBase.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace oru {

namespace {

// NaN and both infinities have every exponent bit set; testing the bits keeps the rule independent of
// the floating-point environment.
bool isFinite(float value) noexcept {
  constexpr std::uint32_t kExponent = 0x7F800000u;
  return (std::bit_cast<std::uint32_t>(value) & kExponent) != kExponent;
}

bool isOn(float value) noexcept { return value >= 0.5f; }

}  // namespace

OSStatus AudioUnitBase::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue* outValue) const noexcept {
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (id >= paramCount()) return kAudioUnitErr_InvalidParameter;
  if (outValue == nullptr) return kAudio_ParamError;
  *outValue = values[id].load(std::memory_order_relaxed);
  return noErr;
}

OSStatus AudioUnitBase::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue value, UInt32) noexcept {
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  const unsigned count = paramCount();
  if (id >= count) return kAudioUnitErr_InvalidParameter;
  const ParamDef& def = params[id];
  if (def.readOnly) return noErr;

  if (!isFinite(value)) value = def.defaultValue;
  if (id == lockedParam && lockSwitchParam < count &&
      isOn(values[lockSwitchParam].load(std::memory_order_relaxed))) {
    value = 0.0f;
  }
  if (value < def.minValue) value = def.minValue;
  if (value > def.maxValue) value = def.maxValue;
  values[id].store(value, std::memory_order_relaxed);

  // Turning the switch on pulls a non-zero locked parameter to 0. Listeners hear of it later on the main
  // thread, never on this one (scheduled writes arrive on the render thread).
  if (id == lockSwitchParam && lockedParam < count && isOn(value) &&
      values[lockedParam].load(std::memory_order_relaxed) != 0.0f) {
    values[lockedParam].store(0.0f, std::memory_order_relaxed);
    notifyParameterAsync(lockedParam);
  }
  return noErr;
}

OSStatus AudioUnitBase::scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) noexcept {
  if (count == 0) return noErr;
  if (events == nullptr) return kAudio_ParamError;
  for (UInt32 i = 0; i < count; ++i) {
    const AudioUnitParameterEvent& event = events[i];
    // A ramp is not interpolated: its end value applies at once.
    const AudioUnitParameterValue value = event.eventType == kParameterEvent_Immediate
                                              ? event.eventValues.immediate.value
                                              : event.eventValues.ramp.endValue;
    const OSStatus status = setParameter(event.parameter, event.scope, event.element, value, 0);
    if (status != noErr) return status;
  }
  return noErr;
}

bool AudioUnitBase::enforceLock() noexcept {
  const unsigned count = paramCount();
  if (lockedParam >= count || lockSwitchParam >= count) return false;
  if (!isOn(values[lockSwitchParam].load(std::memory_order_relaxed))) return false;
  if (values[lockedParam].load(std::memory_order_relaxed) == 0.0f) return false;
  values[lockedParam].store(0.0f, std::memory_order_seq_cst);
  return true;
}

void AudioUnitBase::fillParamInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) const noexcept {
  std::memset(&info, 0, sizeof info);
  const ParamDef& def = params[id];
  if (def.name != nullptr) {
    // Byte-wise cut: the host's fixed field holds at most 51 bytes and a terminating zero.
    const std::size_t length = strnlen(def.name, sizeof info.name - 1);
    std::memcpy(info.name, def.name, length);
  }
  // Borrowed: CFNameRelease stays clear, so the instance keeps ownership of both strings.
  info.cfNameString = nameStrings[id].get();
  info.unitName = unitNameStrings[id].get();
  info.clumpID = 0;
  info.unit = def.unit;
  info.minValue = def.minValue;
  info.maxValue = def.maxValue;
  info.defaultValue = def.defaultValue;
  info.flags = def.readOnly ? kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_HasCFNameString |
                                  kAudioUnitParameterFlag_MeterReadOnly
                            : kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                                  kAudioUnitParameterFlag_HasCFNameString;
  if (id == lockSwitchParam) info.flags |= kAudioUnitParameterFlag_IsGlobalMeta;
}

std::vector<AudioUnitParameterID> AudioUnitBase::parameterList() const {
  std::vector<AudioUnitParameterID> ids;
  ids.reserve(params.size());
  for (unsigned id = 0; id < paramCount(); ++id) {
    if (!params[id].hidden) ids.push_back(id);
  }
  return ids;
}

CFArrayRef AudioUnitBase::copyValueStrings(AudioUnitParameterID id) const {
  if (id >= paramCount()) return nullptr;
  const std::vector<const char*>& texts = params[id].valueStrings;
  if (texts.empty()) return nullptr;

  std::vector<CFRef<CFStringRef>> strings;
  std::vector<const void*> elements;
  strings.reserve(texts.size());
  elements.reserve(texts.size());
  for (const char* text : texts) {
    strings.emplace_back(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
    if (!strings.back()) return nullptr;
    elements.push_back(strings.back().get());
  }
  // The array retains each string; the local owners drop their references on return.
  return CFArrayCreate(kCFAllocatorDefault, elements.data(), static_cast<CFIndex>(elements.size()),
                       &kCFTypeArrayCallBacks);
}

void AudioUnitBase::notifyParameterAsync(AudioUnitParameterID id) ORU_RTSAFE {
  if (notices) notices->announceParameter(id);
}

}  // namespace oru
