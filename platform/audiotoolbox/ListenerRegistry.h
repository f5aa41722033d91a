// The one process-wide registry behind parameter and event listeners. A registration is a listener, an
// object and an event (type and argument); a parameter listener's registrations are value-change events.
// Notifications call the procedures synchronously on the notifying thread. The registry lock is never
// held during a call; every call runs under its listener's own recursive lock, which removal and disposal
// take to switch registrations off, so a procedure may add, remove or dispose listeners (itself included)
// and notify again.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <mutex>

struct AUListenerOpaque {
  AUListenerOpaque(AUParameterListenerProc procedure, void* data) : parameterProc(procedure), userData(data) {}
  AUListenerOpaque(AUEventListenerProc procedure, void* data) : eventProc(procedure), userData(data) {}
  AUListenerOpaque(const AUListenerOpaque&) = delete;
  AUListenerOpaque& operator=(const AUListenerOpaque&) = delete;

  // Exactly one of the two is set: the kind of listener AUListenerCreate or AUEventListenerCreate made.
  const AUParameterListenerProc parameterProc = nullptr;
  const AUEventListenerProc eventProc = nullptr;
  void* const userData;
  // Held for each call of the procedure. Recursive: the procedure may dispose its own listener or notify.
  std::recursive_mutex calling;
  bool disposed = false;  // guarded by calling
};

namespace oru::listeners {

// Each returns the status of the public call it implements (any thread).
OSStatus create(AUParameterListenerProc proc, AUEventListenerProc eventProc, void* userData,
                AUListenerOpaque** outListener);
OSStatus dispose(AUListenerOpaque* listener);
OSStatus add(AUListenerOpaque* listener, void* object, const AudioUnitEvent& event);
OSStatus remove(AUListenerOpaque* listener, void* object, const AudioUnitEvent& event);
OSStatus notify(AUListenerOpaque* sendingListener, void* sendingObject, const AudioUnitEvent& event);

inline AudioUnitEvent valueChange(const AudioUnitParameter& parameter) {
  AudioUnitEvent event{};
  event.mEventType = kAudioUnitEvent_ParameterValueChange;
  event.mArgument.mParameter = parameter;
  return event;
}

}  // namespace oru::listeners
