// A tiny component instance for the host-call tests: its plug-in interface serves GetParameter (6) and,
// when asked, SetParameter (7) from a plain table of values, and records what the calls passed.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <array>
#include <atomic>

namespace oru::test {

class FakeUnit {
 public:
  static constexpr AudioUnitParameterID kParamCount = 8;

  explicit FakeUnit(bool servesSetParameter = true)
      : plugIn{this, servesSetParameter}, record{&plugIn.interface} {
    // Distinct, exactly representable values: parameter n reads 10 n + 0.5.
    for (AudioUnitParameterID id = 0; id < kParamCount; ++id) {
      values[id] = 10.0f * static_cast<float>(id) + 0.5f;
    }
  }
  FakeUnit(const FakeUnit&) = delete;
  FakeUnit& operator=(const FakeUnit&) = delete;

  AudioUnit unit() { return &record; }
  AudioComponentPlugInInterface* interface() { return &plugIn.interface; }
  AudioUnitParameter address(AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global,
                             AudioUnitElement element = 0) {
    return {unit(), id, scope, element};
  }

  std::array<AudioUnitParameterValue, kParamCount> values{};
  std::atomic<int> reads{0};
  // The arguments of the last SetParameter call.
  AudioUnitScope lastScope = 0;
  AudioUnitElement lastElement = 0;
  UInt32 lastOffset = 0;
  void* lastSelf = nullptr;

 private:
  // The interface comes first, so the self pointer the host passes (the interface's address) is also
  // the address of this record.
  struct PlugIn {
    PlugIn(FakeUnit* fake, bool setter)
        : interface{nullptr, nullptr, setter ? lookupWithSetter : lookup, nullptr}, owner(fake) {}
    AudioComponentPlugInInterface interface;
    FakeUnit* owner;
  };

  static FakeUnit& from(void* self) { return *reinterpret_cast<PlugIn*>(self)->owner; }

  static OSStatus getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                               AudioUnitParameterValue* value) {
    FakeUnit& fake = from(self);
    ++fake.reads;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= kParamCount) return kAudioUnitErr_InvalidParameter;
    *value = fake.values[id];
    return noErr;
  }

  static OSStatus setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 offset) {
    FakeUnit& fake = from(self);
    fake.lastSelf = self;
    fake.lastScope = scope;
    fake.lastElement = element;
    fake.lastOffset = offset;
    if (id >= kParamCount) return kAudioUnitErr_InvalidParameter;
    fake.values[id] = value;
    return noErr;
  }

  static AudioComponentMethod lookup(SInt16 selector) {
    if (selector == kAudioUnitGetParameterSelect) return reinterpret_cast<AudioComponentMethod>(getParameter);
    return nullptr;
  }
  static AudioComponentMethod lookupWithSetter(SInt16 selector) {
    if (selector == kAudioUnitSetParameterSelect) return reinterpret_cast<AudioComponentMethod>(setParameter);
    return lookup(selector);
  }

  PlugIn plugIn;
  ComponentInstanceRecord record;
};

}  // namespace oru::test
