// The plug-in record, Close, and the selector table. Every method is a small trampoline: it fetches the
// instance from the record, checks what the host handed over, forwards, and turns any exception into a
// status code so that nothing throws across the component boundary.
#include "ComponentDispatch.h"

#include <cstdlib>
#include <exception>
#include <iterator>

namespace oru {

namespace {

// A host drives one audio unit instance through a heap record whose Open, Close and Lookup
// pointers are filled in at creation. The record starts with a null instance, and until one is
// attached the methods in the selector table answer kAudio_ParamError. Lookup maps a selector to a
// function pointer, which the host then calls with the record as self, so control runs from table
// to method to instance. Close ends this by freeing both instance and record, after which neither
// self nor the record may be used again.
AudioUnitBase* unitOf(void* self) noexcept {
  return self ? static_cast<ComponentRecord*>(self)->instance : nullptr;
}

// Runs a forwarding call; an instance that never opened gives -50, an exception a status code.
template <typename Call>
OSStatus forward(void* self, Call&& call) noexcept {
  // The null test comes before the try block, so call may take its reference without checking.
  // Whatever status it returns passes to the host unchanged.
  AudioUnitBase* unit = unitOf(self);
  if (unit == nullptr) return kAudio_ParamError;
  try {
    return call(*unit);
  } catch (const std::bad_alloc&) {
    // Must stand ahead of the catch-all, which would otherwise report exhausted memory as a bad
    // parameter (-50 instead of -108).
    return kAudio_MemFullError;
  } catch (...) {
    return kAudio_ParamError;
  }
}

// Takes the record itself rather than going through forward, because a record that never got an
// instance must still be freed and report success.
OSStatus closeComponent(void* self) {
  auto* record = static_cast<ComponentRecord*>(self);
  if (record == nullptr) return kAudio_ParamError;
  // Before any of the product is destroyed: a deferred announcement may lead a listener to call it.
  if (record->instance != nullptr) record->instance->endDeferredNotices();
  // Deleting a null instance does nothing. The instance goes first because its pointer is stored
  // in the record.
  delete record->instance;
  delete record;
  return noErr;
}

OSStatus initializeMethod(void* self) {
  return forward(self, [](AudioUnitBase& u) { return u.initialize(); });
}

OSStatus uninitializeMethod(void* self) {
  return forward(self, [](AudioUnitBase& u) { return u.uninitialize(); });
}

OSStatus getPropertyInfoMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               UInt32* outSize, Boolean* outWritable) {
  return forward(self, [&](AudioUnitBase& u) {
    // Locals take the answer so that the host's variables stay untouched on failure, and so that
    // the host may pass null for either one it does not want.
    UInt32 size = 0;
    bool writable = false;
    const OSStatus status = u.propertyInfo(id, scope, element, size, writable);
    if (status == noErr) {
      if (outSize) *outSize = size;
      if (outWritable) *outWritable = writable ? 1 : 0;
    }
    return status;
  });
}

OSStatus getPropertyMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           void* outData, UInt32* ioSize) {
  return forward(self, [&](AudioUnitBase& u) { return u.getProperty(id, scope, element, outData, ioSize); });
}

OSStatus setPropertyMethod(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* inData, UInt32 size) {
  return forward(self, [&](AudioUnitBase& u) { return u.setProperty(id, scope, element, inData, size); });
}

OSStatus getParameterMethod(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue* outValue) {
  return forward(self, [&](AudioUnitBase& u) { return u.getParameter(id, scope, element, outValue); });
}

OSStatus setParameterMethod(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue value, UInt32 bufferOffset) {
  return forward(self, [&](AudioUnitBase& u) { return u.setParameter(id, scope, element, value, bufferOffset); });
}

// Scope and element are ignored: any reset request resets the whole unit.
OSStatus resetMethod(void* self, AudioUnitScope, AudioUnitElement) {
  return forward(self, [](AudioUnitBase& u) { return u.resetUnit(); });
}

OSStatus addPropertyListenerMethod(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                   void* userData) {
  return forward(self, [&](AudioUnitBase& u) { return u.addPropertyListener(id, proc, userData); });
}

// This selector carries no user data, so the listener is identified by property and procedure
// alone.
OSStatus removePropertyListenerMethod(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
  return forward(self, [&](AudioUnitBase& u) { return u.removePropertyListener(id, proc); });
}

OSStatus removePropertyListenerWithUserDataMethod(void* self, AudioUnitPropertyID id,
                                                  AudioUnitPropertyListenerProc proc, void* userData) {
  return forward(self, [&](AudioUnitBase& u) { return u.removePropertyListenerWithUserData(id, proc, userData); });
}

OSStatus renderMethod(void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                      UInt32 bus, UInt32 frames, AudioBufferList* ioData) {
  // A missing instance returns before render is entered, so that error is not recorded as a last
  // render error.
  AudioUnitBase* unit = unitOf(self);  // render never throws: no exception frame on the render thread
  return unit ? unit->render(ioActionFlags, timeStamp, bus, frames, ioData) : kAudio_ParamError;
}

// Registrations occupy a fixed set of slots; when none is free the host gets kAudio_MemFullError.
// Adding the same pair twice takes two slots.
OSStatus addRenderNotifyMethod(void* self, AURenderCallback proc, void* context) {
  return forward(self, [&](AudioUnitBase& u) { return u.addRenderNotify(proc, context); });
}

// Clears every slot matching both procedure and context, and reports success even when none
// matched.
OSStatus removeRenderNotifyMethod(void* self, AURenderCallback proc, void* context) {
  return forward(self, [&](AudioUnitBase& u) { return u.removeRenderNotify(proc, context); });
}

OSStatus scheduleParametersMethod(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
  return forward(self, [&](AudioUnitBase& u) { return u.scheduleParameters(events, count); });
}

// Only queues the event for a later render call. With offset 100 in a 256-frame block, frames 0 to
// 99 are processed, the event is handled, then frames 100 to 255 follow. Data bytes keep their low
// seven bits, so 200 arrives as 72. A full queue drops the event yet still returns noErr.
OSStatus midiEventMethod(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) {
  return forward(self, [&](AudioUnitBase& u) { return u.midiEvent(status, data1, data2, offset); });
}

// The bytes are discarded and success is reported, but forward still rejects a record without an
// instance.
OSStatus sysExMethod(void* self, const UInt8*, UInt32) {
  return forward(self, [](AudioUnitBase&) { return OSStatus{noErr}; });
}

// Erases each method's own signature so that all fit one table. The pointer must be called with
// the signature its selector implies, and the compiler can no longer check that.
template <typename Method>
AudioComponentMethod asMethod(Method method) {
  return reinterpret_cast<AudioComponentMethod>(method);
}

struct SelectorEntry {
  SInt16 selector;
  AudioComponentMethod method;
};

// Each selector must be paired with the method taking exactly that selector's arguments; a wrong
// pairing compiles and fails only when called. Should a selector appear twice, the first entry
// wins.
const SelectorEntry kSelectors[] = {
    {kAudioUnitInitializeSelect, asMethod(&initializeMethod)},
    {kAudioUnitUninitializeSelect, asMethod(&uninitializeMethod)},
    {kAudioUnitGetPropertyInfoSelect, asMethod(&getPropertyInfoMethod)},
    {kAudioUnitGetPropertySelect, asMethod(&getPropertyMethod)},
    {kAudioUnitSetPropertySelect, asMethod(&setPropertyMethod)},
    {kAudioUnitGetParameterSelect, asMethod(&getParameterMethod)},
    {kAudioUnitSetParameterSelect, asMethod(&setParameterMethod)},
    {kAudioUnitResetSelect, asMethod(&resetMethod)},
    {kAudioUnitAddPropertyListenerSelect, asMethod(&addPropertyListenerMethod)},
    {kAudioUnitRemovePropertyListenerSelect, asMethod(&removePropertyListenerMethod)},
    {kAudioUnitRenderSelect, asMethod(&renderMethod)},
    {kAudioUnitAddRenderNotifySelect, asMethod(&addRenderNotifyMethod)},
    {kAudioUnitRemoveRenderNotifySelect, asMethod(&removeRenderNotifyMethod)},
    {kAudioUnitScheduleParametersSelect, asMethod(&scheduleParametersMethod)},
    {kAudioUnitRemovePropertyListenerWithUserDataSelect, asMethod(&removePropertyListenerWithUserDataMethod)},
    {kMusicDeviceMIDIEventSelect, asMethod(&midiEventMethod)},
    {kMusicDeviceSysExSelect, asMethod(&sysExMethod)},
};
// Adding or dropping an entry stops the build until this count is changed too. It does not check
// the pairings.
static_assert(std::size(kSelectors) == 17);

}  // namespace

// The caller receives a pointer to the plugIn member, and the methods cast that same address back
// to ComponentRecord, so plugIn must stay at the very start of the record. Ownership passes to the
// caller until closeComponent frees it.
AudioComponentPlugInInterface* makeComponentRecord(const AudioComponentDescription* description, OpenMethod open) {
  // The non-throwing form gives null when memory runs out, and the braces value-initialize the
  // record, which is what description keeps when none is passed.
  auto* record = new (std::nothrow) ComponentRecord{};
  if (record == nullptr) return nullptr;
  record->plugIn.Open = open;
  record->plugIn.Close = &closeComponent;
  record->plugIn.Lookup = &lookupSelector;
  record->plugIn.reserved = nullptr;
  record->instance = nullptr;
  if (description) record->description = *description;
  return &record->plugIn;
}

AudioComponentMethod lookupSelector(SInt16 selector) {
  for (const SelectorEntry& entry : kSelectors)
    if (entry.selector == selector) return entry.method;
  // A null result tells the host that the selector is not supported.
  return nullptr;
}

}  // namespace oru
