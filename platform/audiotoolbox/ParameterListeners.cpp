// Parameter listeners and AUParameterSet: value-change registrations in the shared listener registry.
#include "ListenerRegistry.h"

namespace ol = oru::listeners;

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef, CFStringRef, Float32,
                          AUParameterListenerRef* outListener) {
  // Checked here because create tells the two kinds of listener apart by which procedure is set; a
  // null passed on would leave both null and the listener with no kind.
  if (!proc) return kAudio_ParamError;
  return ol::create(proc, nullptr, userData, outListener);
}

OSStatus AUListenerDispose(AUParameterListenerRef listener) { return ol::dispose(listener); }

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter) {
  if (!parameter) return kAudio_ParamError;
  // The null check has to come first, since valueChange takes a reference. Add, remove and notify
  // all build their event this way, so a registration can be found again from an equal object and
  // parameter.
  return ol::add(listener, object, ol::valueChange(*parameter));
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter) {
  if (!parameter) return kAudio_ParamError;
  return ol::remove(listener, object, ol::valueChange(*parameter));
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter) {
  if (!parameter) return kAudio_ParamError;
  return ol::notify(sendingListener, sendingObject, ol::valueChange(*parameter));
}

OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffsetInFrames) {
  if (!parameter) return kAudio_ParamError;
  // The set comes before the notification because listeners are given the value read back from the
  // unit; notifying first would hand them the old one. The buffer offset goes to the unit only.
  const OSStatus status = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                                parameter->mElement, value, bufferOffsetInFrames);
  // A failed set reaches no listener.
  if (status != noErr) return status;
  // The status of notify is dropped on purpose: the parameter has already changed, so the caller
  // hears only how the set went.
  ol::notify(sendingListener, sendingObject, ol::valueChange(*parameter));
  return noErr;
}
