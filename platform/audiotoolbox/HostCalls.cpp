// The host-side Audio Unit calls: each looks up the selector's method in the instance's plug-in interface
// and calls it with the interface as self, as the platform's component manager does. Arguments go on
// unchanged: checking them is the component's business.
#include <AudioToolbox/AudioToolbox.h>
#include <oru/RealTime.h>

#include <utility>

namespace {

// Calls the method Lookup returns for selector, cast back to its exact type Method. A unit that is not
// open gives kAudio_ParamError, a selector without a method badComponentSelector. Render-safe itself (a
// component's render pulls its input through AudioUnitRender); what the method does is the component's.
template <typename Method, typename... Args>
OSStatus dispatch(AudioUnit unit, SInt16 selector, Args&&... args) ORU_RTSAFE {
  // The order matters: each test protects the next dereference. Disposal clears plugIn before it
  // runs Close, so a component that calls its own instance from Close gets the error here.
  if (!unit || !unit->plugIn || !unit->plugIn->Lookup) return kAudio_ParamError;
  // Lookup runs on every call and nothing is cached. Method must be the selector's exact
  // signature, since calling through another function type is undefined behaviour.
  const auto method = reinterpret_cast<Method>(unit->plugIn->Lookup(selector));
  if (!method) return badComponentSelector;
  // The interface goes first and the rest keeps its order: AudioUnitReset(unit, scope, element)
  // becomes method(unit->plugIn, scope, element). No lock is held, so the method may call back
  // into the host, and its status is returned as it is.
  return method(unit->plugIn, std::forward<Args>(args)...);
}

}  // namespace

OSStatus AudioUnitInitialize(AudioUnit unit) {
  // The argument pack is empty here, so the method receives the interface alone.
  return dispatch<AudioUnitInitializeProc>(unit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
  return dispatch<AudioUnitUninitializeProc>(unit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable) {
  // Both out pointers go on even when null, so the component has to cope with a caller who wants
  // just one answer.
  return dispatch<AudioUnitGetPropertyInfoProc>(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element,
                                                outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
  // An exception to passing arguments on unchecked. It comes before dispatch, so a null size gives
  // kAudio_ParamError even where the unit has no such method; a null outData still reaches the
  // component.
  if (!ioDataSize) return kAudio_ParamError;
  return dispatch<AudioUnitGetPropertyProc>(unit, kAudioUnitGetPropertySelect, id, scope, element, outData,
                                            ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
  return dispatch<AudioUnitSetPropertyProc>(unit, kAudioUnitSetPropertySelect, id, scope, element, inData,
                                            inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
  // Checked before the unit is looked at, as with the size above. The listener registry reads
  // current values through this call and delivers 0 when it returns an error.
  if (!outValue) return kAudio_ParamError;
  return dispatch<AudioUnitGetParameterProc>(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames) {
  // This call itself notifies no listener; the registry hears of a change only through a separate
  // notification.
  return dispatch<AudioUnitSetParameterProc>(unit, kAudioUnitSetParameterSelect, id, scope, element, value,
                                             bufferOffsetInFrames);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 numEvents) {
  return dispatch<AudioUnitScheduleParametersProc>(unit, kAudioUnitScheduleParametersSelect, events, numEvents);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
  return dispatch<AudioUnitResetProc>(unit, kAudioUnitResetSelect, scope, element);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData) {
  // The procedure goes to the unit, not to the shared listener registry, so AUEventListenerNotify
  // does not reach it by way of this registration.
  return dispatch<AudioUnitAddPropertyListenerProc>(unit, kAudioUnitAddPropertyListenerSelect, id, proc,
                                                    userData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc) {
  // No user data is passed, so the component cannot tell which one is meant when a procedure was
  // added twice for one property with different user data.
  return dispatch<AudioUnitRemovePropertyListenerProc>(unit, kAudioUnitRemovePropertyListenerSelect, id, proc);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData) {
  // A selector of its own, with no fallback to the one above: a unit that answers just one of the
  // two gives badComponentSelector for the other.
  return dispatch<AudioUnitRemovePropertyListenerWithUserDataProc>(
      unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, userData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
  return dispatch<AudioUnitAddRenderNotifyProc>(unit, kAudioUnitAddRenderNotifySelect, proc, userData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
  // Takes the same pair as the add call, so the component can tell apart registrations that share
  // a procedure.
  return dispatch<AudioUnitRemoveRenderNotifyProc>(unit, kAudioUnitRemoveRenderNotifySelect, proc, userData);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
  // The lookup is repeated for each render, so the unit's Lookup must be as fit for the render
  // thread as the render method itself.
  return dispatch<AudioUnitRenderProc>(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                                       inOutputBusNumber, inNumberFrames, ioData);
}

OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent unit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame) {
  // The status and data values go on as separate full-width numbers, neither masked nor
  // range-checked: a note-on arrives as 0x90, 60, 100. A unit without a MIDI method gives
  // badComponentSelector.
  return dispatch<MusicDeviceMIDIEventProc>(unit, kMusicDeviceMIDIEventSelect, inStatus, inData1, inData2,
                                            inOffsetSampleFrame);
}

OSStatus MusicDeviceSysEx(MusicDeviceComponent unit, const UInt8* inData, UInt32 inLength) {
  // The bytes are not copied here, so inData must stay valid until the call returns.
  return dispatch<MusicDeviceSysExProc>(unit, kMusicDeviceSysExSelect, inData, inLength);
}
