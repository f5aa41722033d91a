// The component entry: the plug-in record a factory returns, Open and Close, and the selector lookup
// whose methods forward to the instance. A product exports its factory with ORU_EXPORT:
//
//   extern "C" ORU_EXPORT AudioComponentPlugInInterface* MyFactory(const AudioComponentDescription* d) {
//     return oru::componentFactory<MyUnit>(d);
//   }
#pragma once

#include "AudioUnitBase.h"

#include <cstddef>
#include <new>

// The one way a symbol leaves a component's executable; everything else is hidden.
#define ORU_EXPORT __attribute__((visibility("default")))

namespace oru {

// One per open instance: the platform's plug-in interface record first, in its published order, then
// the instance (null until Open succeeds) and a copy of the description given to the factory.
struct ComponentRecord {
  AudioComponentPlugInInterface plugIn;
  AudioUnitBase* instance;
  AudioComponentDescription description;
};
static_assert(offsetof(ComponentRecord, plugIn) == 0);

using OpenMethod = OSStatus (*)(void* self, AudioComponentInstance handle);

// Allocates a record with the three entries set, reserved and instance null; never fails (a record that
// cannot be allocated is reported as null).
AudioComponentPlugInInterface* makeComponentRecord(const AudioComponentDescription* description, OpenMethod open);

// Open for a product class T: constructs it with the host's handle and the record's description. A
// constructor that throws leaves the record empty and gives -108.
template <class T>
OSStatus openComponent(void* self, AudioComponentInstance handle) {
  if (self == nullptr) return kAudio_ParamError;
  auto* record = static_cast<ComponentRecord*>(self);
  try {
    record->instance = new T(handle, record->description);
    return noErr;
  } catch (...) {
    record->instance = nullptr;
    return kAudio_MemFullError;
  }
}

template <class T>
AudioComponentPlugInInterface* componentFactory(const AudioComponentDescription* description) {
  return makeComponentRecord(description, &openComponent<T>);
}

// The method for a selector, or null for a selector the component does not serve.
AudioComponentMethod lookupSelector(SInt16 selector);

}  // namespace oru
