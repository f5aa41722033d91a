// Construction and destruction of the instance, and the base behaviour of the optional product operations.
#include "AudioUnitBase.h"

#include <utility>

namespace oru {

namespace {

// A string owned by the instance, or null when there is no text (or it is not valid UTF-8).
CFRef<CFStringRef> makeString(const char* text) {
  if (text == nullptr) return {};
  return CFRef<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

}  // namespace

AudioUnitBase::AudioUnitBase(AudioComponentInstance instanceHandle, const AudioComponentDescription& desc,
                             std::vector<ParamDef> paramTable, std::vector<PresetDef> presetTable,
                             std::vector<AUChannelInfo> channelTable)
    : instance(instanceHandle),
      description(desc),
      params(std::move(paramTable)),
      presets(std::move(presetTable)),
      channelInfos(std::move(channelTable)),
      instrument(desc.componentType == kAudioUnitType_MusicDevice),
      midiAccepting(desc.componentType == kAudioUnitType_MusicDevice ||
                    desc.componentType == kAudioUnitType_MusicEffect),
      values(params.size()) {
  nameStrings.reserve(params.size());
  unitNameStrings.reserve(params.size());
  for (std::size_t id = 0; id < params.size(); ++id) {
    const ParamDef& def = params[id];
    values[id].store(def.defaultValue, std::memory_order_seq_cst);
    nameStrings.push_back(makeString(def.name));
    unitNameStrings.push_back(makeString(def.unitName));
  }
}

AudioUnitBase::~AudioUnitBase() = default;

void AudioUnitBase::handleMIDI(const MIDIEvent&) {}

double AudioUnitBase::tailTime() const { return 0.0; }

double AudioUnitBase::latencySeconds() const { return 0.0; }

unsigned AudioUnitBase::customPropertySize(unsigned) const { return 0; }

bool AudioUnitBase::customProperty(unsigned, void*) { return false; }

void AudioUnitBase::saveExtraState(CFMutableDictionaryRef) {}

void AudioUnitBase::restoreExtraState(CFDictionaryRef) {}

void AudioUnitBase::factoryPresetApplied(unsigned long) {}

void AudioUnitBase::contextNameChanged(const std::string&) {}

}  // namespace oru
