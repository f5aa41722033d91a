// The Audio Unit host calls behind the panel's instance, with the Core Foundation references the
// property reads hand over released here.
#include "AudioUnitPanelInstance.h"

#include <LearnBlock.h>
#include <RenderStatus.h>

#include <AudioToolbox/AudioUnitUtilities.h>
#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <string>
#include <vector>

namespace oru::ui {

namespace {

// Carries the panel's reads and writes straight to the unit and caches nothing, so a read gives
// what the unit reports at that moment. A read that fails comes back as nullopt, an empty list or
// false. Edits and gestures share one way of addressing a parameter, and the two preset reads turn
// Core Foundation strings into std::string, so the results hold no Core Foundation reference.
AudioUnitParameter parameterOf(AudioUnit unit, AudioUnitParameterID id) {
  return AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
}

// The UTF-8 text of s (empty for null).
std::string copyText(CFStringRef s) {
  if (!s) return {};
  // The direct pointer may be null even for a valid string, hence the buffered copy below.
  if (const char* direct = CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) return direct;
  // The length counts UTF-16 units and the maximum size leaves out the terminator, hence the + 1:
  // 5 units need at most 15 bytes, so 16 here. A size too large to express comes back as -1,
  // giving capacity 0 and a buffer of 1.
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(capacity > 0 ? capacity : 1));
  if (!CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)) return {};
  return buffer.data();
}

}  // namespace

std::optional<float> AudioUnitPanelInstance::parameter(uint32_t id) {
  AudioUnitParameterValue value = 0;
  if (AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &value) != noErr) return std::nullopt;
  return value;
}

void AudioUnitPanelInstance::setParameter(uint32_t id, float value) {
  const AudioUnitParameter parameter = parameterOf(au, id);
  AUParameterSet(nullptr, nullptr, &parameter, value, 0);
}

void AudioUnitPanelInstance::gesture(uint32_t id, bool begin) {
  AudioUnitEvent event{};
  event.mEventType = begin ? kAudioUnitEvent_BeginParameterChangeGesture : kAudioUnitEvent_EndParameterChangeGesture;
  event.mArgument.mParameter = parameterOf(au, id);
  AUEventListenerNotify(nullptr, nullptr, &event);
}

std::optional<contract::RenderStatus> AudioUnitPanelInstance::renderStatus() {
  if (!au) return std::nullopt;
  contract::RenderStatus status{};
  UInt32 size = sizeof status;
  if (AudioUnitGetProperty(au, contract::kRenderStatusPropertyId, kAudioUnitScope_Global, 0, &status, &size) != noErr) {
    return std::nullopt;
  }
  return status;
}

bool AudioUnitPanelInstance::learnBlock(contract::LearnBlock& block) {
  // In: the room in block; out: the bytes written. A short write returns false but may already
  // have changed block, so its contents count only on true.
  UInt32 size = contract::kLearnBlockSize;
  return AudioUnitGetProperty(au, contract::kLearnPropertyId, kAudioUnitScope_Global, 0, &block, &size) == noErr &&
         size == contract::kLearnBlockSize;
}

std::vector<FactoryPreset> AudioUnitPanelInstance::factoryPresets() {
  std::vector<FactoryPreset> presets;
  if (!au) return presets;
  CFArrayRef array = nullptr;
  UInt32 size = sizeof array;
  if (AudioUnitGetProperty(au, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &array, &size) != noErr) {
    return presets;
  }
  // Owns the array from here, so both returns below release it.
  const CFRef<CFArrayRef> owned(array);
  if (!owned) return presets;
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    // The elements are the instance's own records, borrowed.
    const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
    // The name is copied now because the record may go when the array is released.
    if (preset) presets.push_back({preset->presetNumber, copyText(preset->presetName)});
  }
  return presets;
}

std::optional<PresentPreset> AudioUnitPanelInstance::presentPreset() {
  if (!au) return std::nullopt;
  // The null name leaves nothing to release if the call fails without writing.
  AUPreset preset{-1, nullptr};
  UInt32 size = sizeof preset;
  const OSStatus status =
      AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size);
  // Taken before the status check, so the early return releases it too.
  const CFRef<CFStringRef> name(preset.presetName);  // the caller's reference, released here
  if (status != noErr) return std::nullopt;
  PresentPreset result;
  result.number = preset.presetNumber;
  if (name) result.name = copyText(name.get());
  return result;
}

void AudioUnitPanelInstance::choosePreset(const FactoryPreset& preset) {
  const CFRef<CFStringRef> name(
      CFStringCreateWithCString(kCFAllocatorDefault, preset.name.c_str(), kCFStringEncodingUTF8));
  // The record only borrows the string, so name must stay alive until the set call returns.
  const AUPreset record{preset.number, name.get()};
  AudioUnitSetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &record, sizeof record);
}

std::unique_ptr<PanelInstance> panelInstanceOf(AudioUnit unit) {
  if (!unit) return nullptr;
  return std::make_unique<AudioUnitPanelInstance>(unit);
}

}  // namespace oru::ui
