// Audio Unit properties, render flags and the records properties carry, as the platform publishes them.
#pragma once

#include <AudioToolbox/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// The record is only named here and is completed in AudioToolbox.h, which includes this header
// first; a pointer to it is all these declarations need.
typedef struct ComponentInstanceRecord* AudioComponentInstance;
// The same type as the instance handle, so what the component loader opens goes to the AudioUnit
// calls without a cast.
typedef AudioComponentInstance AudioUnit;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
// ID, scope and element are all plain UInt32, so the compiler does not notice when two of them are
// swapped in a call.
typedef UInt32 AudioUnitElement;

// These numbers cross the binary boundary between host and component, so an existing one must keep
// its value. The sequence has gaps, so give each entry its number explicitly.
enum {
  kAudioUnitProperty_ClassInfo = 0,
  kAudioUnitProperty_MakeConnection = 1,
  kAudioUnitProperty_SampleRate = 2,
  kAudioUnitProperty_ParameterList = 3,
  kAudioUnitProperty_ParameterInfo = 4,
  kAudioUnitProperty_StreamFormat = 8,
  kAudioUnitProperty_ElementCount = 11,
  kAudioUnitProperty_Latency = 12,
  kAudioUnitProperty_SupportedNumChannels = 13,
  kAudioUnitProperty_MaximumFramesPerSlice = 14,
  kAudioUnitProperty_ParameterValueStrings = 16,
  kAudioUnitProperty_TailTime = 20,
  kAudioUnitProperty_BypassEffect = 21,
  kAudioUnitProperty_LastRenderError = 22,
  kAudioUnitProperty_SetRenderCallback = 23,
  kAudioUnitProperty_FactoryPresets = 24,
  kAudioUnitProperty_ContextName = 25,
  kAudioUnitProperty_HostCallbacks = 27,
  kAudioUnitProperty_InPlaceProcessing = 29,
  kAudioUnitProperty_ElementName = 30,
  kAudioUnitProperty_CocoaUI = 31,
  kAudioUnitProperty_PresentPreset = 36,
  kAudioUnitProperty_OfflineRender = 37,
  kAudioUnitProperty_PresentationLatency = 40,
  kAudioUnitProperty_ShouldAllocateBuffer = 51,
};

typedef UInt32 AudioUnitRenderActionFlags;
// Single bits, combined with or: PreRender with OutputIsSilence is 4 + 16 = 20. Test them with a
// mask, not with equality, since several may be set at once.
enum {
  kAudioUnitRenderAction_PreRender = (1u << 2),
  kAudioUnitRenderAction_PostRender = (1u << 3),
  kAudioUnitRenderAction_OutputIsSilence = (1u << 4),
  kAudioUnitRenderAction_PostRenderError = (1u << 8),
};

// Serves both as the input source in AURenderCallbackStruct and as the procedure for
// AudioUnitAddRenderNotify. The flags are passed by pointer, so the callee can change them for its
// caller.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

// The refcon comes back as the procedure's first argument, inRefCon, so it must stay valid for as
// long as the procedure can be called.
typedef struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
} AURenderCallbackStruct;

typedef struct AudioUnitConnection {
  AudioUnit sourceAudioUnit;
  UInt32 sourceOutputNumber;
  UInt32 destInputNumber;
} AudioUnitConnection;

// Carries which property changed but not its new value; a listener that needs it reads it with
// AudioUnitGetProperty.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// The host's callbacks for musical context; stored and handed back, never called by this component.
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
// The numerator is a Float32 but the denominator a UInt32, so the two pointers are not
// interchangeable.
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSig_Numerator,
                                                        UInt32* outTimeSig_Denominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);
// Not the first transport call with an argument appended: outIsRecording sits second, which shifts
// all later pointers, so neither procedure can stand in for the other.
typedef OSStatus (*HostCallback_GetTransportState2)(void* inHostUserData, Boolean* outIsPlaying,
                                                    Boolean* outIsRecording, Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                    Float64* outCycleStartBeat, Float64* outCycleEndBeat);
// With 8-byte pointers the fields lie at offsets 0, 8, 16, 24 and 32. Their order is part of the
// binary layout, so do not rearrange them.
typedef struct HostCallbackInfo {
  void* hostUserData;
  HostCallback_GetBeatAndTempo beatAndTempoProc;
  HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
  HostCallback_GetTransportState transportStateProc;
  HostCallback_GetTransportState2 transportStateProc2;
} HostCallbackInfo;

// The view-factory announcement: the bundle that holds the factory class and the class's name.
typedef struct AudioUnitCocoaViewInfo {
  CFURLRef mCocoaAUViewBundleLocation;
  // Declared with one name, but the array can run past the struct's end: n names take 8 + 8n
  // bytes, so 16 for one and 24 for two.
  CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;

#ifdef __cplusplus
}
// Records travel as untyped bytes with a size, so a layout change would go unnoticed without these
// checks. They assume 8-byte pointers, as in 8 + 4 + 4 = 16 for the connection, and run only in
// C++ builds.
static_assert(sizeof(AURenderCallbackStruct) == 16);
static_assert(sizeof(AudioUnitConnection) == 16);
static_assert(sizeof(HostCallbackInfo) == 40);
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);
#endif
