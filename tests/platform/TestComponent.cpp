// A minimal component executable for the loader tests: the factory named in its bundles' Info.plist
// returns a plug-in record whose Lookup serves Initialize, Uninitialize, GetProperty, GetParameter and
// SetParameter. Open fails for the subtype 'tfal'. Counters let the tests see the records come and go.
#include <AudioToolbox/AudioToolbox.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Records the factory made and Close has not yet freed, and the Close calls so far.
extern "C" {
__attribute__((visibility("default"))) std::atomic<int> TestUnitLiveRecords{0};
__attribute__((visibility("default"))) std::atomic<int> TestUnitCloses{0};
}

namespace {

constexpr OSType kFailingSubtype = 0x7466616c;  // 'tfal'
constexpr AudioUnitParameterID kParamCount = 4;

// Custom properties: the description the factory was given, and the instance handle Open was given.
constexpr AudioUnitPropertyID kDescriptionProperty = 64001;
constexpr AudioUnitPropertyID kInstanceProperty = 64002;

struct Instance {
  AudioComponentInstance handle = nullptr;
  bool initialized = false;
  std::array<AudioUnitParameterValue, kParamCount> values{};
};

// The interface first, so that self (the interface's address) is the record's.
struct Record {
  AudioComponentPlugInInterface plugIn;
  AudioComponentDescription description;
  Instance* instance;
};

Instance* instanceOf(void* self) { return static_cast<Record*>(self)->instance; }

OSStatus open(void* self, AudioComponentInstance handle) {
  auto* record = static_cast<Record*>(self);
  if (record->description.componentSubType == kFailingSubtype) return kAudio_MemFullError;
  record->instance = new (std::nothrow) Instance{handle, false, {}};
  return record->instance ? noErr : kAudio_MemFullError;
}

OSStatus close(void* self) {
  auto* record = static_cast<Record*>(self);
  delete record->instance;
  delete record;
  --TestUnitLiveRecords;
  ++TestUnitCloses;
  return noErr;
}

OSStatus initialize(void* self) {
  instanceOf(self)->initialized = true;
  return noErr;
}

OSStatus uninitialize(void* self) {
  instanceOf(self)->initialized = false;
  return noErr;
}

OSStatus getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, void* outData,
                     UInt32* ioDataSize) {
  const auto* record = static_cast<Record*>(self);
  const void* source = nullptr;
  UInt32 size = 0;
  if (id == kDescriptionProperty) {
    source = &record->description;
    size = sizeof record->description;
  } else if (id == kInstanceProperty) {
    source = &record->instance->handle;
    size = sizeof record->instance->handle;
  } else {
    return kAudioUnitErr_InvalidProperty;
  }
  if (!outData || *ioDataSize < size) return kAudioUnitErr_InvalidPropertyValue;
  std::memcpy(outData, source, size);
  *ioDataSize = size;
  return noErr;
}

OSStatus getParameter(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                      AudioUnitParameterValue* value) {
  if (id >= kParamCount) return kAudioUnitErr_InvalidParameter;
  *value = instanceOf(self)->values[id];
  return noErr;
}

OSStatus setParameter(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                      AudioUnitParameterValue value, UInt32) {
  if (id >= kParamCount) return kAudioUnitErr_InvalidParameter;
  instanceOf(self)->values[id] = value;
  return noErr;
}

template <typename Method>
AudioComponentMethod asMethod(Method method) {
  return reinterpret_cast<AudioComponentMethod>(method);
}

AudioComponentMethod lookup(SInt16 selector) {
  switch (selector) {
    case kAudioUnitInitializeSelect: return asMethod<AudioUnitInitializeProc>(initialize);
    case kAudioUnitUninitializeSelect: return asMethod<AudioUnitUninitializeProc>(uninitialize);
    case kAudioUnitGetPropertySelect: return asMethod<AudioUnitGetPropertyProc>(getProperty);
    case kAudioUnitGetParameterSelect: return asMethod<AudioUnitGetParameterProc>(getParameter);
    case kAudioUnitSetParameterSelect: return asMethod<AudioUnitSetParameterProc>(setParameter);
    default: return nullptr;
  }
}

}  // namespace

TEST_EXPORT AudioComponentPlugInInterface* TestUnitFactory(const AudioComponentDescription* description) {
  auto* record = new (std::nothrow) Record{{open, close, lookup, nullptr}, *description, nullptr};
  if (!record) return nullptr;
  ++TestUnitLiveRecords;
  return &record->plugIn;
}
