// The Audio Unit version 2 interface as hosts and components see it: the published records, constants,
// selectors and status codes, declared by us with the published names and layouts, and the host-side calls.
#pragma once

#include <AudioToolbox/AudioUnitProperties.h>
#include <AudioToolbox/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;
typedef UInt32 AUParameterEventType;

// Component identity ------------------------------------------------------------------------------------
typedef UInt32 OSType;
typedef struct AudioComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
} AudioComponentDescription;

enum {
  kAudioUnitType_Effect = 0x61756678,         // 'aufx'
  kAudioUnitType_MusicDevice = 0x61756d75,    // 'aumu'
  kAudioUnitType_MusicEffect = 0x61756d66,    // 'aumf'
};

// An open instance as the host holds it. The host side fills it when it opens a component; the plug-in
// only passes it back to host calls.

typedef OSStatus (*AudioComponentMethod)(void* self, ...);
typedef struct AudioComponentPlugInInterface {
  OSStatus (*Open)(void* self, AudioComponentInstance instance);
  OSStatus (*Close)(void* self);
  AudioComponentMethod (*Lookup)(SInt16 selector);
  void* reserved;
} AudioComponentPlugInInterface;

struct ComponentInstanceRecord {
  AudioComponentPlugInInterface* plugIn;  // the record the component's factory returned; NULL when closed
};

// Selectors ---------------------------------------------------------------------------------------------
enum {
  kAudioUnitInitializeSelect = 1,
  kAudioUnitUninitializeSelect = 2,
  kAudioUnitGetPropertyInfoSelect = 3,
  kAudioUnitGetPropertySelect = 4,
  kAudioUnitSetPropertySelect = 5,
  kAudioUnitGetParameterSelect = 6,
  kAudioUnitSetParameterSelect = 7,
  kAudioUnitResetSelect = 9,
  kAudioUnitAddPropertyListenerSelect = 10,
  kAudioUnitRemovePropertyListenerSelect = 11,
  kAudioUnitRenderSelect = 14,
  kAudioUnitAddRenderNotifySelect = 15,
  kAudioUnitRemoveRenderNotifySelect = 16,
  kAudioUnitScheduleParametersSelect = 17,
  kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
  kMusicDeviceMIDIEventSelect = 257,
  kMusicDeviceSysExSelect = 258,
};

typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue* value);
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue value,
                                              UInt32 bufferOffsetInFrames);

// Status codes ------------------------------------------------------------------------------------------
enum {
  noErr = 0,
  kAudio_ParamError = -50,
  kAudio_MemFullError = -108,
  kAudioUnitErr_FormatNotSupported = -10868,
  kAudioUnitErr_Uninitialized = -10867,
  kAudioUnitErr_InvalidScope = -10866,
  kAudioUnitErr_PropertyNotWritable = -10865,
  kAudioUnitErr_InvalidPropertyValue = -10851,
  kAudioUnitErr_CannotDoInCurrentContext = -10863,
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidParameter = -10878,
  kAudioUnitErr_InvalidElement = -10877,
  kAudioUnitErr_NoConnection = -10876,
  kAudioUnitErr_TooManyFramesToProcess = -10874,
  kAudioUnitErr_Initialized = -10849,
};

// Scopes ------------------------------------------------------------------------------------------------
enum {
  kAudioUnitScope_Global = 0,
  kAudioUnitScope_Input = 1,
  kAudioUnitScope_Output = 2,
};

// Parameters --------------------------------------------------------------------------------------------
enum {
  kAudioUnitParameterUnit_Generic = 0,
  kAudioUnitParameterUnit_Indexed = 1,
  kAudioUnitParameterUnit_Boolean = 2,
  kAudioUnitParameterUnit_Percent = 3,
  kAudioUnitParameterUnit_Seconds = 4,
  kAudioUnitParameterUnit_SampleFrames = 5,
  kAudioUnitParameterUnit_Phase = 6,
  kAudioUnitParameterUnit_Rate = 7,
  kAudioUnitParameterUnit_Hertz = 8,
  kAudioUnitParameterUnit_Cents = 9,
  kAudioUnitParameterUnit_RelativeSemiTones = 10,
  kAudioUnitParameterUnit_MIDINoteNumber = 11,
  kAudioUnitParameterUnit_MIDIController = 12,
  kAudioUnitParameterUnit_Decibels = 13,
  kAudioUnitParameterUnit_LinearGain = 14,
  kAudioUnitParameterUnit_Degrees = 15,
  kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
  kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
  kAudioUnitParameterUnit_Pan = 18,
  kAudioUnitParameterUnit_Meters = 19,
  kAudioUnitParameterUnit_AbsoluteCents = 20,
  kAudioUnitParameterUnit_Octaves = 21,
  kAudioUnitParameterUnit_BPM = 22,
  kAudioUnitParameterUnit_Beats = 23,
  kAudioUnitParameterUnit_Milliseconds = 24,
  kAudioUnitParameterUnit_Ratio = 25,
  kAudioUnitParameterUnit_CustomUnit = 26,
};

enum {
  kAudioUnitParameterFlag_CFNameRelease = (1u << 4),
  kAudioUnitParameterFlag_MeterReadOnly = (1u << 15),
  kAudioUnitParameterFlag_ValuesHaveStrings = (1u << 21),
  kAudioUnitParameterFlag_HasCFNameString = (1u << 27),
  kAudioUnitParameterFlag_IsGlobalMeta = (1u << 28),
  kAudioUnitParameterFlag_IsReadable = (1u << 30),
  kAudioUnitParameterFlag_IsWritable = (1u << 31),
};

typedef struct AudioUnitParameterInfo {
  char name[52];
  CFStringRef unitName;
  UInt32 clumpID;
  CFStringRef cfNameString;
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
  AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

typedef struct AudioUnitParameter {
  AudioUnit mAudioUnit;
  AudioUnitParameterID mParameterID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitParameter;

enum { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };

typedef struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  AUParameterEventType eventType;
  union {
    struct {
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
} AudioUnitParameterEvent;

// Parameter ID that stands for every parameter of a unit in a notification.
#define kAUParameterListener_AnyParameter 0xFFFFFFFF

// Channels and presets ----------------------------------------------------------------------------------
typedef struct AUChannelInfo {
  SInt16 inChannels;
  SInt16 outChannels;
} AUChannelInfo;

typedef struct AUPreset {
  SInt32 presetNumber;
  CFStringRef presetName;
} AUPreset;

// Host-side calls ---------------------------------------------------------------------------------------
// Each dispatches through the instance's plug-in interface (Lookup of the selector); an instance without
// one, a selector without a method, or a null outValue gives kAudio_ParamError.
CF_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue* outValue);
CF_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value,
                                         UInt32 bufferOffsetInFrames);

// Parameter listeners: the registry hosts and views use to hear parameter changes (one per process; any
// thread). A listener is called synchronously on the thread that notifies, with the parameter it
// registered for (for an AnyParameter registration, the parameter notified) and the unit's current value
// (0 when the unit cannot be read). Calls of one listener never overlap; a procedure may add, remove and
// dispose listeners, its own included, and notify again. The run loop, mode and interval are ignored.
typedef struct AUListenerOpaque* AUParameterListenerRef;
typedef const struct CFRunLoopOpaque* CFRunLoopRef;
typedef void (*AUParameterListenerProc)(void* userData, void* object, const AudioUnitParameter* parameter,
                                        AudioUnitParameterValue value);

// kAudio_ParamError for a null proc or outListener.
CF_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef runLoop,
                                    CFStringRef runLoopMode, Float32 notificationInterval,
                                    AUParameterListenerRef* outListener);
// Once it returns the procedure is not called again (a call running on another thread finishes first),
// so userData may be freed. kAudio_ParamError for a listener that does not exist.
CF_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef listener);
// object is handed back to the procedure; parameter names a unit and ID (AnyParameter hears every ID).
// Adding the same object and parameter twice keeps one registration. Removing one that is not there is
// kAudio_ParamError.
CF_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                          const AudioUnitParameter* parameter);
CF_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                             const AudioUnitParameter* parameter);

// Tells every registered listener of that unit whose parameter matches (same ID, scope and element; an
// AnyParameter on either side matches every parameter of the unit) except sendingListener; registrations
// whose object is a non-null sendingObject are skipped likewise.
CF_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                             const AudioUnitParameter* parameter);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(AudioComponentDescription) == 20);
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(sizeof(AUChannelInfo) == 4);
static_assert(sizeof(AUPreset) == 16);
static_assert(sizeof(AudioUnitParameter) == 24);
#endif
