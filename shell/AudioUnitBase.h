// The framework base of every plug-in class: owns the definition tables and the live parameter values,
// answers the host's parameter calls and declares the operations a product implements, in slot order.
#pragma once

#include "MIDIEvent.h"
#include "ParamDef.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/CFRef.h>
#include <oru/RealTime.h>

#include <atomic>
#include <string>
#include <vector>

namespace oru {

class AudioUnitBase {
 public:
  // Takes over the three tables; every parameter starts at its row's default. The instance handle is the
  // host's and is only passed back to host calls.
  AudioUnitBase(AudioComponentInstance instanceHandle, const AudioComponentDescription& desc,
                std::vector<ParamDef> paramTable, std::vector<PresetDef> presetTable,
                std::vector<AUChannelInfo> channelTable);

  // Product operations, in slot order ------------------------------------------------------------------
  virtual ~AudioUnitBase();
  // Non-render thread. Sizes buffers and computes rate-dependent constants.
  virtual void prepare(double sampleRate, unsigned maxFrames, unsigned channels) = 0;
  // Non-render thread. Clears all processing state.
  virtual void reset() = 0;
  // Render thread. One buffer per channel; in and out may be the same buffers.
  virtual void process(const float* const* in, float* const* out, unsigned channels,
                       unsigned frames) ORU_RTSAFE = 0;
  // Render thread. Called for each queued event at its place in the block.
  virtual void handleMIDI(const MIDIEvent& event);
  virtual double tailTime() const;       // seconds
  virtual double latencySeconds() const; // seconds
  // Size in bytes of a product property (IDs above 64000); 0 when there is no such property.
  virtual unsigned customPropertySize(unsigned id) const;
  // Copies a product property into dst (at least customPropertySize(id) bytes); false when none.
  virtual bool customProperty(unsigned id, void* dst);
  virtual void saveExtraState(CFMutableDictionaryRef state);
  virtual void restoreExtraState(CFDictionaryRef state);
  virtual void factoryPresetApplied(unsigned long index);
  virtual void contextNameChanged(const std::string& name);

  AudioUnitBase(const AudioUnitBase&) = delete;
  AudioUnitBase& operator=(const AudioUnitBase&) = delete;
  AudioUnitBase(AudioUnitBase&&) = delete;
  AudioUnitBase& operator=(AudioUnitBase&&) = delete;

  // Parameters (any thread; constant time, no allocation) ----------------------------------------------
  // The host's read: -10866 for a non-global scope, -10878 for an unknown ID, -50 for a null pointer.
  OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                        AudioUnitParameterValue* outValue) const noexcept;
  // The host's write: a non-finite value becomes the default, the lock rule applies, then the value is
  // clamped to the row's range. Read-only rows ignore the write and return 0.
  OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                        AudioUnitParameterValue value, UInt32 bufferOffset) noexcept;
  // Applies the events in order (a ramp writes its end value at once); stops at the first failure.
  OSStatus scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) noexcept;
  // Holds the locked parameter at 0 while the switch is on, without notifying; true when it changed.
  bool enforceLock() noexcept;
  // Describes one parameter; id must be below paramCount(). The name string stays owned by the instance.
  void fillParamInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) const noexcept;
  // The IDs of the parameters that are not hidden, ascending.
  std::vector<AudioUnitParameterID> parameterList() const;
  // A new array of new strings, one per value string of the parameter (caller releases); null when the
  // ID is unknown or the parameter has none.
  CFArrayRef copyValueStrings(AudioUnitParameterID id) const;
  // Announces a change of one parameter to host listeners later, on the main thread (posts one small
  // record to the main queue; an allocation failure drops the announcement, never throws).
  void notifyParameterAsync(AudioUnitParameterID id) noexcept;

  unsigned paramCount() const noexcept { return static_cast<unsigned>(params.size()); }
  const std::vector<ParamDef>& paramDefs() const noexcept { return params; }
  const std::vector<PresetDef>& presetDefs() const noexcept { return presets; }
  const std::vector<AUChannelInfo>& channelConfigs() const noexcept { return channelInfos; }
  const AudioComponentDescription& componentDescription() const noexcept { return description; }
  AudioComponentInstance hostInstance() const noexcept { return instance; }
  bool isInstrument() const noexcept { return instrument; }
  bool acceptsMIDI() const noexcept { return midiAccepting; }

 protected:
  // Direct access for the product class on the render thread: reads at the start of a block and meter
  // writes after it, bypassing clamping, the lock rule and notification.
  float paramValue(AudioUnitParameterID id) const noexcept {
    return values[id].load(std::memory_order_relaxed);
  }
  void storeParamValue(AudioUnitParameterID id, float value) noexcept {
    values[id].store(value, std::memory_order_relaxed);
  }

  // The lock pair: while lockSwitchParam is at or above 0.5, lockedParam is held at 0. kNoParam: none.
  AudioUnitParameterID lockedParam = kNoParam;
  AudioUnitParameterID lockSwitchParam = kNoParam;

 private:
  AudioComponentInstance instance;
  AudioComponentDescription description;
  std::vector<ParamDef> params;
  std::vector<PresetDef> presets;
  std::vector<AUChannelInfo> channelInfos;
  bool instrument;
  bool midiAccepting;

  std::vector<std::atomic<float>> values;
  std::vector<CFRef<CFStringRef>> nameStrings;
  std::vector<CFRef<CFStringRef>> unitNameStrings;  // null entries where the row has no unit name
};

}  // namespace oru
