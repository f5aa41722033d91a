// The listener registries hosts and views use to hear an Audio Unit: parameter listeners (value changes)
// and event listeners (value changes, begin and end gestures, property changes), and AUParameterSet, the
// write that also tells them. One registry per process, shared by both kinds, usable from any thread.
//
// Delivery is synchronous, on the thread that notifies: a listener is called with what it registered for
// (for an AnyParameter registration, the parameter notified) and, for a value change, the unit's current
// value read through AudioUnitGetParameter (0 when the unit cannot be read, and for other events). Calls
// of one listener never overlap; a procedure may add, remove and dispose listeners, its own included, and
// notify again. Listeners hear notifications in the order their registrations were made. The run loop,
// mode, notification interval and value granularity are accepted and ignored: nothing is deferred or
// coalesced.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AUListenerOpaque* AUParameterListenerRef;
typedef AUParameterListenerRef AUEventListenerRef;  // one kind of handle; AUListenerDispose frees both
typedef const struct CFRunLoopOpaque* CFRunLoopRef;

// Parameter listeners ---------------------------------------------------------------------------------------
typedef void (*AUParameterListenerProc)(void* userData, void* object, const AudioUnitParameter* parameter,
                                        AudioUnitParameterValue value);

// kAudio_ParamError for a null proc or outListener.
CF_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef runLoop,
                                    CFStringRef runLoopMode, Float32 notificationInterval,
                                    AUParameterListenerRef* outListener);
// Disposes a parameter or an event listener with all its registrations. Once it returns the procedure is
// not called again (a call running on another thread finishes first), so userData may be freed.
// kAudio_ParamError for a listener that does not exist.
CF_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef listener);
// Registers for value changes of parameter (a unit and ID; AnyParameter hears every ID of the unit);
// object is handed back to the procedure. Works on event listeners too, as a value-change event type.
// Adding the same object and parameter twice keeps one registration. Removing one that is not there is
// kAudio_ParamError.
CF_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                          const AudioUnitParameter* parameter);
CF_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                             const AudioUnitParameter* parameter);

// Tells every listener registered for value changes of that unit whose parameter matches (same ID, scope
// and element; an AnyParameter on either side matches every parameter of the unit), parameter listeners
// and event listeners alike, except sendingListener; registrations whose object is a non-null
// sendingObject are skipped likewise.
CF_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                             const AudioUnitParameter* parameter);

// Sets the parameter through AudioUnitSetParameter and, when that succeeds, notifies as
// AUParameterListenerNotify does with the same sender and object. Returns the set's status;
// kAudio_ParamError for a null parameter.
CF_EXPORT OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                                  const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                                  UInt32 bufferOffsetInFrames);

// Events ----------------------------------------------------------------------------------------------------
typedef UInt32 AudioUnitEventType;
enum {
  kAudioUnitEvent_ParameterValueChange = 0,
  kAudioUnitEvent_BeginParameterChangeGesture = 1,
  kAudioUnitEvent_EndParameterChangeGesture = 2,
  kAudioUnitEvent_PropertyChange = 3,
};

typedef struct AudioUnitProperty {
  AudioUnit mAudioUnit;
  AudioUnitPropertyID mPropertyID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitProperty;

// mParameter for the three parameter events, mProperty for a property change.
typedef struct AudioUnitEvent {
  AudioUnitEventType mEventType;
  union {
    AudioUnitParameter mParameter;
    AudioUnitProperty mProperty;
  } mArgument;
} AudioUnitEvent;

// eventHostTime: the steady clock in nanoseconds when the notification was made. parameterValue: the
// current value for a value change, otherwise 0.
typedef void (*AUEventListenerProc)(void* userData, void* object, const AudioUnitEvent* event,
                                    UInt64 eventHostTime, AudioUnitParameterValue parameterValue);

// kAudio_ParamError for a null proc or outListener.
CF_EXPORT OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, CFRunLoopRef runLoop,
                                         CFStringRef runLoopMode, Float32 notificationInterval,
                                         Float32 valueChangeGranularity, AUEventListenerRef* outListener);
// Registers for one event type on one unit: a parameter (AnyParameter hears every ID) for the parameter
// events, a property (ID, scope and element all exact) for property changes. The same object and event
// twice keeps one registration. A listener made by AUListenerCreate hears value changes only; another
// type, an unknown type or a null event is kAudio_ParamError, as is removing what is not registered.
CF_EXPORT OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object,
                                               const AudioUnitEvent* event);
CF_EXPORT OSStatus AUEventListenerRemoveEventType(AUEventListenerRef listener, void* object,
                                                  const AudioUnitEvent* event);

// Tells every listener registered for that event type and unit whose argument matches (parameters as
// AUParameterListenerNotify matches them), with the same exclusions of sender and object. A value-change
// event reaches parameter listeners as well. Property changes are delivered only when someone notifies
// them here; the registry does not listen to the unit's own property notifications.
CF_EXPORT OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                                         const AudioUnitEvent* event);

#ifdef __cplusplus
}
static_assert(sizeof(AudioUnitProperty) == 24);
static_assert(sizeof(AudioUnitEvent) == 32);
#endif
