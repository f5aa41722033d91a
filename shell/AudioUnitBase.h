// The framework base of every plug-in class: owns the definition tables and the live parameter values,
// answers the host's selectors (lifecycle, parameters, properties, state and presets, render) and
// declares the operations a product implements, in slot order.
#pragma once

#include "DeferredNotices.h"
#include "MIDIEvent.h"
#include "ParamDef.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/CFRef.h>
#include <oru/RealTime.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oru {

// The one stream format the shell works in: linear PCM, 32-bit float, packed, non-interleaved.
AudioStreamBasicDescription canonicalFormat(Float64 sampleRate, UInt32 channels) noexcept;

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
  virtual void handleMIDI(const MIDIEvent& event) ORU_RTSAFE;
  virtual double tailTime() const;       // seconds
  virtual double latencySeconds() const; // seconds
  // Size in bytes of a product property (IDs above render status); 0 when there is no such property.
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
  // Any thread, the render thread included: announces a change of one parameter to host listeners later,
  // on the main thread, without allocating, locking or making a system call. Announcements of the same
  // parameter before the main queue runs are made once. An unknown ID is ignored.
  void notifyParameterAsync(AudioUnitParameterID id) ORU_RTSAFE;

  unsigned paramCount() const noexcept { return static_cast<unsigned>(params.size()); }
  const std::vector<ParamDef>& paramDefs() const noexcept { return params; }
  const std::vector<PresetDef>& presetDefs() const noexcept { return presets; }
  const std::vector<AUChannelInfo>& channelConfigs() const noexcept { return channelInfos; }
  const AudioComponentDescription& componentDescription() const noexcept { return description; }
  AudioComponentInstance hostInstance() const noexcept { return instance; }
  bool isInstrument() const noexcept { return instrument; }
  bool acceptsMIDI() const noexcept { return midiAccepting; }

  // Lifecycle (non-render threads) --------------------------------------------------------------------
  // No deferred announcement reaches a listener after this returns (one running on another thread is
  // waited for). Close calls it before destroying the instance; the destructor calls it too.
  void endDeferredNotices() noexcept;
  // Checks the channel configuration against the formats and prepares the product: 0, or -10868.
  OSStatus initialize();
  // Clears the initialized flag; buffers stay allocated. Always 0.
  OSStatus uninitialize() noexcept;
  // When initialized, resets the product; empties the MIDI queue. Always 0.
  OSStatus resetUnit();
  bool isInitialized() const noexcept { return initialized.load(std::memory_order_acquire); }

  // Properties (non-render threads) --------------------------------------------------------------------
  // Size in bytes and writability of a property; writable is false on any error.
  OSStatus propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                        UInt32& size, bool& writable);
  // Writes the value into dst (ioSize in: room, out: size written). Objects returned new (ClassInfo,
  // ParameterValueStrings, FactoryPresets, CocoaUI, the present preset's name) belong to the caller.
  OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* dst,
                       UInt32* ioSize);
  OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* src, UInt32 size);
  OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
  OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
  OSStatus removePropertyListenerWithUserData(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                              void* userData);
  // Calls the listeners of id in registration order on this thread; they may add or remove listeners.
  void notify(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
  // Stream format rules: 0, -10868 (unsupported), or -10849 (a change while initialized).
  OSStatus setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format, AudioUnitElement element);
  const AudioStreamBasicDescription& inputFormat() const noexcept { return inFormat; }
  const AudioStreamBasicDescription& outputFormat() const noexcept { return outFormat; }
  UInt32 maximumFrames() const noexcept { return maxFrames.load(std::memory_order_relaxed); }
  bool isBypassed() const noexcept { return bypass.load(std::memory_order_relaxed); }
  UInt32 renderCount() const noexcept { return renderCounter.load(std::memory_order_relaxed); }
  // The URL of the bundle holding this code (caller releases), or null.
  static CFURLRef copyBundleURL();

  // State and presets (non-render threads) -------------------------------------------------------------
  // A new state dictionary (caller releases).
  CFMutableDictionaryRef copyClassInfo();
  // 0, or -10851 for a dictionary that is not this component's state (nothing then changes). Its name
  // becomes the present user preset when it is a string a property list can hold.
  OSStatus restoreClassInfo(CFTypeRef state);
  // Loads factory preset index (the caller has checked it) and announces all parameters.
  void applyPreset(unsigned index);
  // Stores the number and takes a reference to the name (then drops the old one).
  void setPresentPreset(const AUPreset& preset);
  // The present preset; the name stays owned by the instance.
  AUPreset presentPreset() const noexcept { return {presetNumber, presetName.get()}; }
  // The PresentPreset write: a user preset (negative number; its name a string a property list can hold)
  // or a factory preset by number; 0 then notifies listeners of property 36, else -10851 and nothing
  // changes.
  OSStatus selectPreset(const AUPreset& preset);
  // A new array (no retain callbacks) of pointers to the instance's own preset records; caller releases
  // the array only. Null when there are no factory presets.
  CFArrayRef copyFactoryPresets() const;
  const std::vector<AUPreset>& factoryPresetRecords() const noexcept { return factoryPresets; }

  // Render (render thread unless said otherwise) -------------------------------------------------------
  // Non-render thread: sizes the scratch buffers and the bypass delay, prepares and resets the product.
  void allocateAndPrepare();
  // One block. A host buffer with storage that is not one channel of at least frames samples gives -50:
  // nothing is written and the post-render notification is flagged as failed. Every failure is kept for
  // LastRenderError (property 22), whose listeners hear of a change later on the main thread.
  OSStatus render(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                  UInt32 frames, AudioBufferList* ioData) ORU_RTSAFE;
  // Non-render threads: 0, or -108 when all slots are taken.
  OSStatus addRenderNotify(AURenderCallback proc, void* context) noexcept;
  OSStatus removeRenderNotify(AURenderCallback proc, void* context) noexcept;
  // 0, or -10879 for a unit that does not accept MIDI; a full queue drops the event.
  OSStatus midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) noexcept;
  // Render thread, between render calls: the BypassEffect write for a host whose render thread owns the
  // switch (an LV2 enable port). Switching off resets the product, as the property write does, but on this
  // thread, so the product's reset must neither allocate nor lock; nothing waits or locks here, and
  // listeners of the property are not told. False, and nothing changes, while a reconfiguration runs on
  // another thread: the caller asks again with its next block.
  bool setBypassOnRenderThread(bool on) ORU_RTSAFE;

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
  // Held by a non-render thread while it runs the product's prepare or reset. Taking it waits for a
  // render call inside the product to leave; render calls that find it held output silence instead of
  // waiting. Reconfiguring threads take turns.
  class ReconfigureScope {
   public:
    explicit ReconfigureScope(AudioUnitBase& unit);
    ~ReconfigureScope();
    ReconfigureScope(const ReconfigureScope&) = delete;
    ReconfigureScope& operator=(const ReconfigureScope&) = delete;

   private:
    AudioUnitBase& unit;
    std::lock_guard<std::mutex> turn;
  };
  void prepareUnlocked();
  OSStatus renderBlock(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, UInt32 bus,
                       UInt32 frames, AudioBufferList* ioData) ORU_RTSAFE;
  void keepRenderError(OSStatus status) ORU_RTSAFE;
  void callNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                  AudioBufferList* ioData) noexcept;
  void renderEffectMIDI(const float* const* in, float* const* out, unsigned channels, unsigned frames) noexcept;
  void renderInstrument(float* const* out, unsigned channels, unsigned frames) noexcept;
  void bypassCopy(const float* const* in, unsigned inChannels, float* const* out, unsigned outChannels,
                  unsigned frames) noexcept;
  void outputSilence(AudioBufferList* ioData, UInt32 frames) noexcept;
  OSStatus checkScope(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) const;

  AudioComponentInstance instance;
  AudioComponentDescription description;
  std::vector<ParamDef> params;
  std::vector<PresetDef> presets;
  std::vector<AUChannelInfo> channelInfos;
  bool instrument;
  bool midiAccepting;

  // Parameters.
  std::vector<std::atomic<float>> values;
  std::vector<CFRef<CFStringRef>> nameStrings;
  std::vector<CFRef<CFStringRef>> unitNameStrings;  // null entries where the row has no unit name

  // Formats and properties.
  AudioStreamBasicDescription inFormat;
  AudioStreamBasicDescription outFormat;
  std::atomic<UInt32> maxFrames{4096};
  std::atomic<bool> initialized{false};
  std::atomic<bool> bypass{false};
  std::atomic<UInt32> renderCounter{0};
  UInt32 inPlace = 1;
  UInt32 offline = 0;
  Float64 presentationLatency = 0.0;
  std::array<unsigned char, sizeof(HostCallbackInfo)> hostCallbacks{};
  AudioUnitConnection inputConnection{};
  AURenderCallbackStruct inputCallback{};
  struct Listener {
    AudioUnitPropertyID propertyID;
    AudioUnitPropertyListenerProc proc;
    void* userData;
  };
  std::vector<Listener> listeners;
  std::mutex listenersMutex;  // listeners are added, removed and walked on non-render threads only
  // The status of the last failed render until LastRenderError is read; written by the render thread.
  std::atomic<OSStatus> lastRenderError{noErr};
  static_assert(std::atomic<OSStatus>::is_always_lock_free);
  // Parameter and LastRenderError announcements for the main thread.
  std::unique_ptr<DeferredNotices, DeferredNotices::Detach> notices;

  // Presets.
  std::vector<CFRef<CFStringRef>> factoryPresetNames;
  std::vector<AUPreset> factoryPresets;  // number k, the instance's name string of preset k
  SInt32 presetNumber = -1;
  CFRef<CFStringRef> presetName;

  // Render.
  std::vector<float> inputScratch;   // maxFrames x channels, channel c at c x maxFrames
  std::vector<float> outputScratch;
  std::unique_ptr<unsigned char[]> inputBufferStorage;  // a buffer list with room for kMaxBuffers buffers
  AudioBufferList* inputBuffers = nullptr;
  struct NotifySlot {
    std::atomic<AURenderCallback> proc{nullptr};  // published after context, release/acquire
    std::atomic<void*> context{nullptr};          // atomic so a slot reused while rendering is no data race
  };
  std::array<NotifySlot, 16> notifySlots;
  std::array<MIDIEvent, 512> midiQueue{};
  unsigned midiCount = 0;
  // The bypassed signal is the input delayed by the reported latency, so toggling bypass never moves
  // audio in time in a host that compensates the latency.
  std::vector<float> bypassDelay;  // bypassDelayLength samples per output channel
  unsigned bypassDelayLength = 0;
  unsigned bypassDelayPos = 0;
  // Reconfiguration guard.
  std::atomic<bool> rendering{false};
  std::atomic<bool> reconfiguring{false};
  std::mutex reconfigureMutex;  // serialises reconfiguring threads (never taken by render)
};

}  // namespace oru
