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

// The component manager's answer for a selector the component has no method for, and for an instance
// that is not open.
enum {
  badComponentInstance = (OSStatus)0x80008001,
  badComponentSelector = (OSStatus)0x80008002,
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

// Selector methods ----------------------------------------------------------------------------------------
// The method Lookup returns for each selector, cast to this exact type before it is called. self is the
// plug-in interface record the factory returned; the other arguments are the host call's, without the unit.
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                                 AudioUnitElement element, UInt32* outDataSize,
                                                 Boolean* outWritable);
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, void* outData, UInt32* ioDataSize);
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, const void* inData, UInt32 inDataSize);
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue* value);
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                              AudioUnitElement element, AudioUnitParameterValue value,
                                              UInt32 bufferOffsetInFrames);
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope scope, AudioUnitElement element);
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID id,
                                                        AudioUnitPropertyListenerProc proc);
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID id,
                                                                    AudioUnitPropertyListenerProc proc,
                                                                    void* userData);
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self, const AudioUnitParameterEvent* events,
                                                    UInt32 numEvents);
typedef OSStatus (*MusicDeviceMIDIEventProc)(void* self, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                             UInt32 inOffsetSampleFrame);
typedef OSStatus (*MusicDeviceSysExProc)(void* self, const UInt8* inData, UInt32 inLength);

// Host-side calls ---------------------------------------------------------------------------------------
// Each looks up its selector's method in the instance's plug-in interface and calls it with the interface
// as self, passing the other arguments on unchanged and returning the method's status; the component
// checks them. A null unit, an instance without a plug-in interface, or a null pointer the call itself
// needs (outValue, ioDataSize) gives kAudio_ParamError; a selector the component has no method for gives
// badComponentSelector. Threads are the component's rules: Render (and usually ScheduleParameters and
// the MIDI calls) on the render thread, the others on the host's main or other non-render threads.
typedef AudioComponentInstance MusicDeviceComponent;

CF_EXPORT OSStatus AudioUnitInitialize(AudioUnit unit);
CF_EXPORT OSStatus AudioUnitUninitialize(AudioUnit unit);
// outDataSize (bytes) and outWritable may each be NULL.
CF_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable);
// ioDataSize: the buffer's size in bytes on entry, the bytes written on return.
CF_EXPORT OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, void* outData, UInt32* ioDataSize);
CF_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, const void* inData, UInt32 inDataSize);
CF_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue* outValue);
CF_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                         AudioUnitElement element, AudioUnitParameterValue value,
                                         UInt32 bufferOffsetInFrames);
CF_EXPORT OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events,
                                               UInt32 numEvents);
CF_EXPORT OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
CF_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* userData);
CF_EXPORT OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                                   AudioUnitPropertyListenerProc proc);
CF_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                               AudioUnitPropertyListenerProc proc,
                                                               void* userData);
CF_EXPORT OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData);
CF_EXPORT OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData);
CF_EXPORT OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                   const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                   UInt32 inNumberFrames, AudioBufferList* ioData);
CF_EXPORT OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent unit, UInt32 inStatus, UInt32 inData1,
                                        UInt32 inData2, UInt32 inOffsetSampleFrame);
CF_EXPORT OSStatus MusicDeviceSysEx(MusicDeviceComponent unit, const UInt8* inData, UInt32 inLength);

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

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioUnitUtilities.h>
