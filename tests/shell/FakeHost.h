// A host in miniature: opens a component through its factory record and talks to it only through the
// Audio Unit host calls, as a validator does.
#pragma once

#include <ComponentDispatch.h>

#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fakehost {

inline constexpr AudioComponentDescription kEffect{kAudioUnitType_Effect, 0x53727674 /* Srvt */,
                                                   0x54726c76 /* Trlv */, 0, 0};

// One open instance of T, opened through componentFactory<T> as the exported factory does.
template <class T>
class Instance {
 public:
  explicit Instance(const AudioComponentDescription& description = kEffect) {
    record.plugIn = oru::componentFactory<T>(&description);
    openStatus = record.plugIn->Open(record.plugIn, &record);
  }
  ~Instance() {
    if (record.plugIn) record.plugIn->Close(record.plugIn);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  AudioUnit unit() { return &record; }
  OSStatus openResult() const { return openStatus; }
  oru::AudioUnitBase* object() { return reinterpret_cast<oru::ComponentRecord*>(record.plugIn)->instance; }

  OSStatus setFormat(AudioUnitScope scope, double rate, UInt32 channels) {
    AudioStreamBasicDescription f = canonical(rate, channels);
    return AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
  }
  OSStatus configure(double rate, UInt32 inChannels, UInt32 outChannels) {
    if (OSStatus s = setFormat(kAudioUnitScope_Input, rate, inChannels)) return s;
    return setFormat(kAudioUnitScope_Output, rate, outChannels);
  }

  static AudioStreamBasicDescription canonical(double rate, UInt32 channels) {
    return oru::canonicalFormat(rate, channels);
  }

 private:
  ComponentInstanceRecord record{};
  OSStatus openStatus = -1;
};

// Records every property-listener call in order.
struct ListenerLog {
  struct Call {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    int tag;
  };
  std::vector<Call> calls;
};

}  // namespace fakehost
