// The built bundle's instance as the panel and view tests drive it: a LoaderInstance with host-side calls
// for parameters and presets whose failures fail the running test. Main thread.
#pragma once

#include "LoaderInstance.h"

#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

namespace oru::test {

class TestInstance : public LoaderInstance {
 public:
  float value(AudioUnitParameterID id) const {
    AudioUnitParameterValue v = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit(), id, kAudioUnitScope_Global, 0, &v), noErr);
    return v;
  }
  void setValue(AudioUnitParameterID id, float v) const {
    EXPECT_EQ(AudioUnitSetParameter(unit(), id, kAudioUnitScope_Global, 0, v, 0), noErr);
  }

  // The present preset's number.
  SInt32 presetNumber() const {
    AUPreset preset{-1, nullptr};
    UInt32 size = sizeof preset;
    EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size),
              noErr);
    if (preset.presetName) CFRelease(preset.presetName);
    return preset.presetNumber;
  }
  // Chooses a preset as a host does: a factory preset by number, or a user preset (number < 0) by name.
  void choosePreset(SInt32 number, const char* name = "Untitled") const {
    const oru::CFRef<CFStringRef> text(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8));
    const AUPreset preset{number, text.get()};
    EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                   sizeof preset),
              noErr);
  }
};

}  // namespace oru::test
