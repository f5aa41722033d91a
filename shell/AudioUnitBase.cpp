// Construction and destruction of the instance, Initialize, Uninitialize and Reset, the reconfiguration
// guard, and the base behaviour of the optional product operations.
#include "AudioUnitBase.h"

#include <thread>
#include <utility>

namespace oru {

namespace {

// A string owned by the instance, or null when there is no text (or it is not valid UTF-8).
CFRef<CFStringRef> makeString(const char* text) {
  if (text == nullptr) return {};
  return CFRef<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

constexpr unsigned kMaxInputBuffers = 9;

}  // namespace

AudioStreamBasicDescription canonicalFormat(Float64 sampleRate, UInt32 channels) noexcept {
  AudioStreamBasicDescription f{};
  f.mSampleRate = sampleRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  f.mBytesPerPacket = 4;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 4;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = 32;
  return f;
}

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
      values(params.size()),
      inFormat(canonicalFormat(44100.0, 2)),
      outFormat(canonicalFormat(44100.0, 2)) {
  nameStrings.reserve(params.size());
  unitNameStrings.reserve(params.size());
  for (std::size_t id = 0; id < params.size(); ++id) {
    const ParamDef& def = params[id];
    values[id].store(def.defaultValue, std::memory_order_seq_cst);
    nameStrings.push_back(makeString(def.name));
    unitNameStrings.push_back(makeString(def.unitName));
  }

  factoryPresetNames.reserve(presets.size());
  factoryPresets.reserve(presets.size());
  for (std::size_t k = 0; k < presets.size(); ++k) {
    factoryPresetNames.push_back(makeString(presets[k].name));
    factoryPresets.push_back(AUPreset{static_cast<SInt32>(k), factoryPresetNames.back().get()});
  }
  if (!factoryPresets.empty()) {
    presetNumber = 0;
    presetName = CFRef<CFStringRef>::retain(factoryPresets[0].presetName);
  } else {
    presetNumber = -1;
    presetName = CFRef<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, "Untitled", kCFStringEncodingUTF8));
  }

  const std::size_t listBytes = sizeof(AudioBufferList) + (kMaxInputBuffers - 1) * sizeof(AudioBuffer);
  inputBufferStorage = std::make_unique<unsigned char[]>(listBytes);  // value-initialised: zeroed
  inputBuffers = reinterpret_cast<AudioBufferList*>(inputBufferStorage.get());
  notices.reset(DeferredNotices::create(*this, paramCount()));
}

AudioUnitBase::~AudioUnitBase() { endDeferredNotices(); }

void AudioUnitBase::endDeferredNotices() noexcept { notices.reset(); }

// Lifecycle ---------------------------------------------------------------------------------------------

OSStatus AudioUnitBase::initialize() {
  const int out = static_cast<int>(outFormat.mChannelsPerFrame);
  int in = 0;
  if (!instrument) {
    // Equal rates only; a NaN rate equals nothing.
    if (!(inFormat.mSampleRate == outFormat.mSampleRate)) return kAudioUnitErr_FormatNotSupported;
    in = static_cast<int>(inFormat.mChannelsPerFrame);
  }
  if (channelInfos.empty()) return kAudioUnitErr_FormatNotSupported;
  for (const AUChannelInfo& pair : channelInfos) {
    const bool inputMatches = pair.inChannels < 0 || pair.inChannels == in;
    const bool outputMatches = pair.inChannels == -1 && pair.outChannels == -1
                                   ? instrument || in == out
                                   : pair.outChannels < 0 || pair.outChannels == out;
    if (inputMatches && outputMatches) {
      allocateAndPrepare();
      initialized.store(true, std::memory_order_release);
      return noErr;
    }
  }
  return kAudioUnitErr_FormatNotSupported;
}

OSStatus AudioUnitBase::uninitialize() noexcept {
  initialized.store(false, std::memory_order_release);
  return noErr;
}

OSStatus AudioUnitBase::resetUnit() {
  ReconfigureScope scope(*this);
  if (isInitialized()) {
    reset();
    bypassDelayPos = 0;
    std::fill(bypassDelay.begin(), bypassDelay.end(), 0.0f);
  }
  midiCount = 0;
  return noErr;
}

// The guard: a Dekker pair of sequentially consistent flags. The render side raises `rendering` and then
// looks at `reconfiguring`; this side raises `reconfiguring` and then waits while `rendering` is up. At
// least one of the two sees the other's flag, so process and prepare/reset never overlap, and only this
// side ever waits.
AudioUnitBase::ReconfigureScope::ReconfigureScope(AudioUnitBase& owner)
    : unit(owner), turn(owner.reconfigureMutex) {
  unit.reconfiguring.store(true, std::memory_order_seq_cst);
  while (unit.rendering.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

AudioUnitBase::ReconfigureScope::~ReconfigureScope() {
  unit.reconfiguring.store(false, std::memory_order_seq_cst);
}

// Base behaviour of the optional product operations --------------------------------------------------------

void AudioUnitBase::handleMIDI(const MIDIEvent&) ORU_RTSAFE {}

double AudioUnitBase::tailTime() const { return 0.0; }

double AudioUnitBase::latencySeconds() const { return 0.0; }

unsigned AudioUnitBase::customPropertySize(unsigned) const { return 0; }

bool AudioUnitBase::customProperty(unsigned, void*) { return false; }

void AudioUnitBase::saveExtraState(CFMutableDictionaryRef) {}

void AudioUnitBase::restoreExtraState(CFDictionaryRef) {}

void AudioUnitBase::factoryPresetApplied(unsigned long) {}

void AudioUnitBase::contextNameChanged(const std::string&) {}

}  // namespace oru
