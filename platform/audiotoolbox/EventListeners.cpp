// Event listeners: gestures, value changes and property changes in the shared listener registry.
#include "ListenerRegistry.h"

namespace ol = oru::listeners;

// The run loop, its mode and both intervals are unnamed and unused: the registry calls proc on the
// notifying thread, inside AUEventListenerNotify.
OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, CFRunLoopRef, CFStringRef, Float32,
                               Float32, AUEventListenerRef* outListener) {
  if (!proc) return kAudio_ParamError;
  return ol::create(nullptr, proc, userData, outListener);
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event) {
  // Stops null before the dereference; the registry checks the listener and the event type.
  if (!event) return kAudio_ParamError;
  return ol::add(listener, object, *event);
}

// Removal needs the same object and event as were added: an any-parameter registration goes only
// by that same ID.
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event) {
  if (!event) return kAudio_ParamError;
  return ol::remove(listener, object, *event);
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                               const AudioUnitEvent* event) {
  if (!event) return kAudio_ParamError;
  // A null sender skips no listener, and a null sendingObject turns off the skip by object.
  return ol::notify(sendingListener, sendingObject, *event);
}
