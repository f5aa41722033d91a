// Properties of AudioUnitBase: the table of sizes, scopes and writability, the read and write rules,
// stream formats, property listeners and the view-factory announcement.
#include "AudioUnitBase.h"

#include <Product.h>
#include <RenderStatus.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>

namespace oru {

namespace {

// Render status, read by the view to see whether audio is running.
constexpr AudioUnitPropertyID kRenderStatusProperty = contract::kRenderStatusPropertyId;
// Given to the host as a string beside the bundle URL in the CocoaUI answer, so the host can load
// the bundle and look the class up by name.
constexpr const char* kViewFactoryClass = contract::kProduct.viewFactoryClass;

// checkScope turns each rule into a status code, so the rule also decides which error a host sees
// for a wrong scope or element.
enum class ScopeRule {
  Global,     // any other scope: -10866
  InOut,      // input or output scope, element 0 (an instrument has no input element)
  InputOnly,  // input scope, element 0 (an instrument has none)
  Any,        // any scope, any element
};

// WhileUninitialized is for the two format properties: propertyInfo reports them writable only
// until the instance is initialized, and setFormat refuses a real change after that.
enum class Writable { No, Yes, WhileUninitialized };

// One row answers the size, scope and writability questions for a property; its value is produced
// and consumed by the switches in getProperty and setProperty.
struct PropertyDef {
  AudioUnitPropertyID id;
  ScopeRule scope;
  UInt32 size;  // bytes; properties whose size depends on the instance are sized in propertyInfo
  Writable writable;
};

// A new row also needs a case in getProperty, or reads fall through to customProperty, and one in
// setProperty if it is writable, or writes end in PropertyNotWritable. The two rows with size 0
// get their real size in propertyInfo.
const PropertyDef kProperties[] = {
    {kAudioUnitProperty_ClassInfo, ScopeRule::Global, sizeof(CFPropertyListRef), Writable::Yes},
    {kAudioUnitProperty_MakeConnection, ScopeRule::InputOnly, sizeof(AudioUnitConnection), Writable::Yes},
    {kAudioUnitProperty_SampleRate, ScopeRule::InOut, sizeof(Float64), Writable::WhileUninitialized},
    {kAudioUnitProperty_ParameterList, ScopeRule::Any, 0, Writable::No},
    {kAudioUnitProperty_ParameterInfo, ScopeRule::Global, sizeof(AudioUnitParameterInfo), Writable::No},
    {kAudioUnitProperty_StreamFormat, ScopeRule::InOut, sizeof(AudioStreamBasicDescription),
     Writable::WhileUninitialized},
    {kAudioUnitProperty_ElementCount, ScopeRule::Any, sizeof(UInt32), Writable::No},
    {kAudioUnitProperty_Latency, ScopeRule::Global, sizeof(Float64), Writable::No},
    {kAudioUnitProperty_SupportedNumChannels, ScopeRule::Global, 0, Writable::No},
    {kAudioUnitProperty_MaximumFramesPerSlice, ScopeRule::Global, sizeof(UInt32), Writable::Yes},
    {kAudioUnitProperty_ParameterValueStrings, ScopeRule::Global, sizeof(CFArrayRef), Writable::No},
    {kAudioUnitProperty_TailTime, ScopeRule::Global, sizeof(Float64), Writable::No},
    {kAudioUnitProperty_BypassEffect, ScopeRule::Global, sizeof(UInt32), Writable::Yes},
    {kAudioUnitProperty_LastRenderError, ScopeRule::Global, sizeof(OSStatus), Writable::No},
    {kAudioUnitProperty_SetRenderCallback, ScopeRule::InputOnly, sizeof(AURenderCallbackStruct), Writable::Yes},
    {kAudioUnitProperty_FactoryPresets, ScopeRule::Global, sizeof(CFArrayRef), Writable::No},
    {kAudioUnitProperty_HostCallbacks, ScopeRule::Global, sizeof(HostCallbackInfo), Writable::Yes},
    {kAudioUnitProperty_InPlaceProcessing, ScopeRule::Global, sizeof(UInt32), Writable::Yes},
    {kAudioUnitProperty_CocoaUI, ScopeRule::Global, sizeof(AudioUnitCocoaViewInfo), Writable::No},
    {kAudioUnitProperty_PresentPreset, ScopeRule::Global, sizeof(AUPreset), Writable::Yes},
    {kAudioUnitProperty_OfflineRender, ScopeRule::Global, sizeof(UInt32), Writable::Yes},
    {kAudioUnitProperty_PresentationLatency, ScopeRule::InOut, sizeof(Float64), Writable::Yes},
    {kAudioUnitProperty_ShouldAllocateBuffer, ScopeRule::InOut, sizeof(UInt32), Writable::Yes},
    {kRenderStatusProperty, ScopeRule::Global, sizeof(contract::RenderStatus), Writable::No},
};
// The table reports these sizes to the host, so the 64-bit layout is pinned here. AUPreset is a
// 4-byte number, 4 bytes of padding and an 8-byte pointer; the view info is one URL pointer and
// one class-name pointer.
static_assert(sizeof(CFPropertyListRef) == 8 && sizeof(AUPreset) == 16 && sizeof(AudioUnitCocoaViewInfo) == 16);

// Returns a pointer into the static table, or null for an id it does not list. Null is not yet an
// error: propertyInfo then asks whether the product knows the id.
const PropertyDef* findProperty(AudioUnitPropertyID id) {
  for (const PropertyDef& def : kProperties)
    if (def.id == id) return &def;
  return nullptr;
}

// Copies bytes because the host's untyped buffer carries no promise of alignment. Exactly
// sizeof(T) bytes are written, so T must match the size reported for the property; callers name T
// explicitly where the expression has another type, such as an int literal.
template <typename T>
void writeValue(void* dst, const T& value) {
  std::memcpy(dst, &value, sizeof value);
}

// The counterpart for host input. It reads sizeof(T) bytes unconditionally, so the caller must
// have checked the size and the pointer first.
template <typename T>
T readValue(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

// Accepts 32-bit float, one buffer per channel. In a non-interleaved format the bytes per frame
// cover a single channel, so the value is 4 for any channel count; interleaved stereo, with 8
// bytes per frame, fails. The channel count and sample rate are left to setFormat.
bool isCanonicalPcm(const AudioStreamBasicDescription& f) {
  return f.mFormatID == kAudioFormatLinearPCM && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
         f.mBitsPerChannel == 32 && (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
         (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
}

}  // namespace

// The empty function whose address locates the code image, and so the bundle, that holds this code.
extern "C" void bundleAnchor() {}

// Only the place is checked here, not the value or the instance state. For ParameterInfo and
// ParameterValueStrings the element carries a parameter id, which is why the Global rule ignores
// it and propertyInfo checks its range.
OSStatus AudioUnitBase::checkScope(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) const {
  const PropertyDef* def = findProperty(id);
  const ScopeRule rule = def ? def->scope : ScopeRule::Global;  // product properties above render status are global
  switch (rule) {
    case ScopeRule::Global:
      return scope == kAudioUnitScope_Global ? noErr : kAudioUnitErr_InvalidScope;
    case ScopeRule::InOut:
      if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
      // An instrument's input scope is reported as a scope without elements, in line with the
      // ElementCount of 0 that getProperty gives for it. Reading SampleRate there yields
      // InvalidElement, whereas MakeConnection yields InvalidScope under the next rule.
      if (element != 0 || (instrument && scope == kAudioUnitScope_Input)) return kAudioUnitErr_InvalidElement;
      return noErr;
    case ScopeRule::InputOnly:
      if (scope != kAudioUnitScope_Input || instrument) return kAudioUnitErr_InvalidScope;
      return element == 0 ? noErr : kAudioUnitErr_InvalidElement;
    case ScopeRule::Any:
      return noErr;
  }
  // Every enumerator returns inside the switch; this gives the function a result for a value
  // outside the enumeration.
  return kAudioUnitErr_InvalidScope;
}

// The common gate: getProperty and setProperty both call it first, so a property that is refused
// here can be neither read nor written. On success size holds the exact byte count of the value,
// and getProperty copies by it.
OSStatus AudioUnitBase::propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, bool& writable) {
  // Cleared before any return, so failures report not writable, and so do product properties,
  // which setProperty refuses.
  writable = false;
  const PropertyDef* def = findProperty(id);
  if (def == nullptr) {
    // Ids above the render status belong to the product. An id at or below it that is not in the
    // table is unknown, and the product is not asked. A custom size of 0 means the product does
    // not know the id either.
    if (id <= kRenderStatusProperty) return kAudioUnitErr_InvalidProperty;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    size = customPropertySize(id);
    return size == 0 ? kAudioUnitErr_InvalidProperty : noErr;
  }
  if (const OSStatus status = checkScope(id, scope, element); status != noErr) return status;

  size = def->size;
  switch (id) {
    case kAudioUnitProperty_ParameterList:
      // Four bytes for each visible id: with five parameters of which two are hidden, the size is
      // 12. Other scopes have no parameters and succeed with size 0.
      size = scope == kAudioUnitScope_Global ? static_cast<UInt32>(4 * parameterList().size()) : 0;
      break;
    case kAudioUnitProperty_ParameterInfo:
      // The element is the parameter id here. getProperty relies on this check, because
      // fillParamInfo indexes the parameter table without one of its own.
      if (element >= paramCount()) return kAudioUnitErr_InvalidParameter;
      break;
    case kAudioUnitProperty_SupportedNumChannels:
      size = static_cast<UInt32>(sizeof(AUChannelInfo) * channelInfos.size());
      break;
    case kAudioUnitProperty_ParameterValueStrings:
      // A parameter without value texts is answered as if the property did not exist, so a host
      // can tell a plain number from a list of named choices.
      if (element >= paramCount() || params[element].valueStrings.empty()) return kAudioUnitErr_InvalidProperty;
      break;
    case kAudioUnitProperty_BypassEffect:
    case kAudioUnitProperty_InPlaceProcessing:
      if (instrument) return kAudioUnitErr_InvalidProperty;
      break;
    case kAudioUnitProperty_FactoryPresets:
      if (factoryPresets.empty()) return kAudioUnitErr_InvalidProperty;
      break;
    default:
      break;
  }
  // Depends on the current state, so the answer for the stream format and sample rate changes once
  // the instance is initialized.
  writable = def->writable == Writable::Yes || (def->writable == Writable::WhileUninitialized && !isInitialized());
  return noErr;
}

// Reads in three steps: propertyInfo validates and sizes the request, the switch writes the value,
// and the written size goes back through ioSize. On failure ioSize keeps the host's value.
OSStatus AudioUnitBase::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* dst, UInt32* ioSize) {
  UInt32 size = 0;
  bool writable = false;
  if (const OSStatus status = propertyInfo(id, scope, element, size, writable); status != noErr) return status;
  if (dst == nullptr || ioSize == nullptr) return kAudio_ParamError;
  // A buffer that is too small is refused rather than filled in part; a larger one is accepted,
  // and ioSize then tells how much of it is valid.
  if (*ioSize < size) return kAudioUnitErr_InvalidPropertyValue;

  // Used only by SampleRate and StreamFormat, whose scope has already been limited to input or
  // output. For other properties the choice has no effect.
  const AudioStreamBasicDescription& format = scope == kAudioUnitScope_Input ? inFormat : outFormat;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      writeValue<CFPropertyListRef>(dst, copyClassInfo());
      break;
    case kAudioUnitProperty_MakeConnection:
    // These can be set but not read back, although propertyInfo still reports their size and
    // writability.
    case kAudioUnitProperty_SetRenderCallback:
      return kAudioUnitErr_InvalidProperty;
    case kAudioUnitProperty_SampleRate:
      writeValue<Float64>(dst, format.mSampleRate);
      break;
    case kAudioUnitProperty_ParameterList: {
      // The list is built again, but the copy length comes from propertyInfo. Outside the global
      // scope that length is 0, so nothing is copied even though ids is filled.
      const std::vector<AudioUnitParameterID> ids = parameterList();
      if (size > 0) std::memcpy(dst, ids.data(), size);
      break;
    }
    case kAudioUnitProperty_ParameterInfo: {
      AudioUnitParameterInfo info;
      fillParamInfo(element, info);
      writeValue(dst, info);
      break;
    }
    case kAudioUnitProperty_StreamFormat:
      writeValue(dst, format);
      break;
    case kAudioUnitProperty_ElementCount: {
      UInt32 count = 0;
      // Scopes other than global, input and output have no elements; they report 0 with success
      // instead of an error.
      if (scope == kAudioUnitScope_Global || scope == kAudioUnitScope_Output) count = 1;
      if (scope == kAudioUnitScope_Input) count = instrument ? 0 : 1;
      writeValue(dst, count);
      break;
    }
    case kAudioUnitProperty_Latency:
      writeValue<Float64>(dst, latencySeconds());
      break;
    case kAudioUnitProperty_SupportedNumChannels:
      if (size > 0) std::memcpy(dst, channelInfos.data(), size);
      break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
      writeValue<UInt32>(dst, maximumFrames());
      break;
    case kAudioUnitProperty_ParameterValueStrings:
      writeValue<CFArrayRef>(dst, copyValueStrings(element));
      break;
    case kAudioUnitProperty_TailTime:
      writeValue<Float64>(dst, tailTime());
      break;
    case kAudioUnitProperty_BypassEffect:
      writeValue<UInt32>(dst, isBypassed() ? 1 : 0);
      break;
    // The exchange reads and clears in one atomic step, so a failure stored at the same moment is
    // either returned now or kept for the next read.
    case kAudioUnitProperty_LastRenderError:
      // The read hands the kept failure over and clears it.
      writeValue<OSStatus>(dst, lastRenderError.exchange(noErr, std::memory_order_relaxed));
      break;
    case kAudioUnitProperty_FactoryPresets:
      writeValue<CFArrayRef>(dst, copyFactoryPresets());
      break;
    case kAudioUnitProperty_HostCallbacks:
      std::memcpy(dst, hostCallbacks.data(), hostCallbacks.size());
      break;
    case kAudioUnitProperty_InPlaceProcessing:
      writeValue<UInt32>(dst, inPlace);
      break;
    case kAudioUnitProperty_CocoaUI: {
      CFURLRef bundle = copyBundleURL();
      if (bundle == nullptr) return kAudioUnitErr_InvalidProperty;
      // Both the URL and the class-name string pass to the host with the reference created here;
      // neither is released on this side.
      const AudioUnitCocoaViewInfo info{
          bundle, {CFStringCreateWithCString(kCFAllocatorDefault, kViewFactoryClass, kCFStringEncodingUTF8)}};
      writeValue(dst, info);
      break;
    }
    case kAudioUnitProperty_PresentPreset: {
      AUPreset preset = presentPreset();
      if (preset.presetName) CFRetain(preset.presetName);  // the caller's reference
      writeValue(dst, preset);
      break;
    }
    case kAudioUnitProperty_OfflineRender:
      writeValue<UInt32>(dst, offline);
      break;
    case kAudioUnitProperty_PresentationLatency:
      writeValue<Float64>(dst, presentationLatency);
      break;
    case kAudioUnitProperty_ShouldAllocateBuffer:
      // The same answer for both scopes, whatever a host has written: setProperty accepts a value
      // and drops it.
      writeValue<UInt32>(dst, 1);
      break;
    case kRenderStatusProperty: {
      const contract::RenderStatus status{renderCount(), isBypassed() ? 1u : 0u};
      std::memcpy(dst, &status, sizeof status);
      break;
    }
    default:  // a product property
      if (!customProperty(id, dst)) return kAudioUnitErr_InvalidProperty;
      break;
  }
  *ioSize = size;
  return noErr;
}

// Passes the same gate as a read, then each case checks the size itself, before it touches any
// state. Cases that affect rendering or formats also notify the property listeners.
OSStatus AudioUnitBase::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* src, UInt32 size) {
  UInt32 expected = 0;
  bool writable = false;
  if (const OSStatus status = propertyInfo(id, scope, element, expected, writable); status != noErr) return status;
  if (src == nullptr) return kAudio_ParamError;

  // The size is a minimum: a larger block is accepted and its tail ignored.
  auto needs = [size](UInt32 bytes) { return size >= bytes; };
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      if (!needs(sizeof(CFPropertyListRef))) return kAudioUnitErr_InvalidPropertyValue;
      return restoreClassInfo(readValue<CFPropertyListRef>(src));
    case kAudioUnitProperty_MakeConnection:
      if (!needs(sizeof(AudioUnitConnection))) return kAudioUnitErr_InvalidPropertyValue;
      inputConnection = readValue<AudioUnitConnection>(src);
      // Input comes from a connection or a callback, not both: the latest non-null one set wins.
      // Clearing a connection with a null source leaves an existing callback in place.
      if (inputConnection.sourceAudioUnit != nullptr) inputCallback.inputProc = nullptr;
      return noErr;
    case kAudioUnitProperty_SampleRate: {
      if (!needs(sizeof(Float64))) return kAudioUnitErr_InvalidPropertyValue;
      // A rate write is a format change in which only the rate differs. It goes through setFormat,
      // so it meets the same range check, initialized check and notices as a full format write.
      AudioStreamBasicDescription format = scope == kAudioUnitScope_Input ? inFormat : outFormat;
      format.mSampleRate = readValue<Float64>(src);
      return setFormat(scope, format, element);
    }
    case kAudioUnitProperty_StreamFormat:
      if (!needs(sizeof(AudioStreamBasicDescription))) return kAudioUnitErr_InvalidPropertyValue;
      return setFormat(scope, readValue<AudioStreamBasicDescription>(src), element);
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      if (!needs(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      const UInt32 frames = readValue<UInt32>(src);
      // Writing the current value ends here, before the range check, with no new preparation and
      // no notice.
      if (frames == maximumFrames()) return noErr;
      if (frames < 1 || frames > 65536) return kAudioUnitErr_InvalidPropertyValue;
      if (isInitialized()) {
        // The new maximum is stored before the preparation runs, with the render side kept out for
        // both steps. The inner block ends the guard before notify, so listeners do not run inside
        // it.
        ReconfigureScope scopeGuard(*this);
        maxFrames.store(frames, std::memory_order_relaxed);
        prepareUnlocked();
      } else {
        maxFrames.store(frames, std::memory_order_relaxed);
      }
      // Comes last because a listener may close the instance.
      notify(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
      return noErr;
    }
    case kAudioUnitProperty_BypassEffect: {
      if (!needs(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      const bool on = readValue<UInt32>(src) != 0;
      if (on != isBypassed()) {
        // Only the change from bypassed to active on an initialized instance needs the reset.
        // Turning bypass on, or changing it before initialization, just stores the flag.
        if (!on && isInitialized()) {
          // The product resumes from a clean state; the render side is kept out while it resets.
          ReconfigureScope scopeGuard(*this);
          // The reset precedes the store, so the flag says active only once the old state is gone.
          reset();
          bypass.store(on, std::memory_order_relaxed);
        } else {
          bypass.store(on, std::memory_order_relaxed);
        }
      }
      // Sent even when the value did not change, unlike the frame maximum above.
      notify(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0);
      return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
      if (!needs(sizeof(AURenderCallbackStruct))) return kAudioUnitErr_InvalidPropertyValue;
      inputCallback = readValue<AURenderCallbackStruct>(src);
      // The other half of the exclusion in MakeConnection: a non-null callback drops the
      // connection, while a null one leaves it alone.
      if (inputCallback.inputProc != nullptr) inputConnection.sourceAudioUnit = nullptr;
      return noErr;
    case kAudioUnitProperty_HostCallbacks:
      // Any size is accepted here. The block is zeroed first, so after a shorter write the
      // callbacks the host did not supply read as null instead of keeping earlier pointers; bytes
      // beyond the block are cut off.
      hostCallbacks.fill(0);
      std::memcpy(hostCallbacks.data(), src, std::min<std::size_t>(size, hostCallbacks.size()));
      return noErr;
    case kAudioUnitProperty_InPlaceProcessing:
      if (!needs(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      // Any non-zero input is stored as 1, so a later read returns 0 or 1 and not the host's raw
      // number.
      inPlace = readValue<UInt32>(src) != 0 ? 1 : 0;
      return noErr;
    case kAudioUnitProperty_PresentPreset:
      if (!needs(sizeof(AUPreset))) return kAudioUnitErr_InvalidPropertyValue;
      return selectPreset(readValue<AUPreset>(src));
    case kAudioUnitProperty_OfflineRender:
      if (!needs(sizeof(UInt32))) return kAudioUnitErr_InvalidPropertyValue;
      offline = readValue<UInt32>(src) != 0 ? 1 : 0;
      return noErr;
    case kAudioUnitProperty_PresentationLatency:
      if (!needs(sizeof(Float64))) return kAudioUnitErr_InvalidPropertyValue;
      presentationLatency = readValue<Float64>(src);
      return noErr;
    case kAudioUnitProperty_ShouldAllocateBuffer:
      return noErr;
    // Reached by the read-only rows of the table and by product properties, which have no write
    // path here.
    default:
      return kAudioUnitErr_PropertyNotWritable;
  }
}

// The order of checks matters: an unsupported format is refused first, an identical one then
// succeeds even on an initialized instance, and only a real change meets the initialized check. A
// host can thus repeat the current format at any time.
OSStatus AudioUnitBase::setFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format,
                                  AudioUnitElement element) {
  const bool input = scope == kAudioUnitScope_Input;
  AudioStreamBasicDescription& target = input ? inFormat : outFormat;
  if (!isCanonicalPcm(format)) return kAudioUnitErr_FormatNotSupported;
  const UInt32 channels = format.mChannelsPerFrame;
  if (channels < 1 || channels > 8) return kAudioUnitErr_FormatNotSupported;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(format.mSampleRate >= 8000.0 && format.mSampleRate <= 768000.0)) return kAudioUnitErr_FormatNotSupported;
  bool allowed = false;
  // A negative count accepts any channel number within the limits above. With the pairs 1/1 and
  // 2/2, two channels pass and three fail. Only this scope's side of each pair is compared, so
  // input and output are not matched against each other here; with no pairs at all every format is
  // refused.
  for (const AUChannelInfo& pair : channelInfos) {
    const SInt16 count = input ? pair.inChannels : pair.outChannels;
    allowed = allowed || count < 0 || static_cast<UInt32>(count) == channels;
  }
  if (!allowed) return kAudioUnitErr_FormatNotSupported;
  if (format.mSampleRate == target.mSampleRate && channels == target.mChannelsPerFrame) return noErr;
  if (isInitialized()) return kAudioUnitErr_Initialized;

  // The stored format is rebuilt from the rate and channel count, so fields that isCanonicalPcm
  // does not look at are not taken over from the host.
  target = canonicalFormat(format.mSampleRate, channels);
  notify(kAudioUnitProperty_StreamFormat, scope, element);
  notify(kAudioUnitProperty_SampleRate, scope, element);
  return noErr;
}

// Listeners ---------------------------------------------------------------------------------------------

OSStatus AudioUnitBase::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* userData) {
  std::lock_guard<std::mutex> lock(listenersMutex);
  // Duplicates are kept: a listener added twice is called twice for each notice.
  listeners.push_back({id, proc, userData});
  return noErr;
}

// Ignores the user data, so it drops every registration of this function for the property,
// including those made with different user data. Finding none is still a success.
OSStatus AudioUnitBase::removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
  std::lock_guard<std::mutex> lock(listenersMutex);
  std::erase_if(listeners, [&](const Listener& l) { return l.propertyID == id && l.proc == proc; });
  return noErr;
}

// The narrower removal: registrations of the same function with other user data stay.
OSStatus AudioUnitBase::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                           AudioUnitPropertyListenerProc proc, void* userData) {
  std::lock_guard<std::mutex> lock(listenersMutex);
  std::erase_if(listeners,
                [&](const Listener& l) { return l.propertyID == id && l.proc == proc && l.userData == userData; });
  return noErr;
}

// Calls the listeners on the calling thread. It takes a mutex and copies a vector, so it does not
// suit the render thread; parameter changes made there go through notifyParameterAsync.
void AudioUnitBase::notify(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
  std::vector<Listener> snapshot;  // a listener may add or remove listeners while it runs
  {
    // Held only for the copy. The mutex is not recursive, so a listener that adds or removes
    // listeners would deadlock if the calls were made under it. In return, a listener removed
    // during the round can still be called once from the snapshot.
    std::lock_guard<std::mutex> lock(listenersMutex);
    snapshot = listeners;
  }
  // Nothing of the instance is touched once the first listener runs: it may close the instance.
  const AudioComponentInstance handle = instance;
  // The list holds the listeners of all properties, so each is matched by id here. They run in the
  // order they were added.
  for (const Listener& l : snapshot)
    if (l.propertyID == id && l.proc != nullptr) l.proc(l.userData, handle, id, scope, element);
}

// Bundle location ---------------------------------------------------------------------------------------

CFURLRef AudioUnitBase::copyBundleURL() {
  Dl_info info{};
  // Looks up the image that contains the anchor. The main bundle would be the wrong answer, since
  // this code is loaded into a host's process.
  if (dladdr(reinterpret_cast<const void*>(&bundleAnchor), &info) == 0 || info.dli_fname == nullptr) return nullptr;
  // For a path ending in Foo.component/Contents/MacOS/Foo, the three cuts below leave MacOS, then
  // Contents, then Foo.component. The loop stops early if a URL cannot be created.
  const auto* path = reinterpret_cast<const UInt8*>(info.dli_fname);
  CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, path,
                                                              static_cast<CFIndex>(std::strlen(info.dli_fname)), false));
  // The executable, its folder, then the bundle's Contents folder.
  for (int i = 0; i < 3 && url; ++i) url = CFRef<CFURLRef>(CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url.get()));
  // Hands the reference to the caller, who must release it or pass it on, as the CocoaUI read
  // does. Null if any step failed.
  return url.release();
}

}  // namespace oru
