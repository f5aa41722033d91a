// A Sorvanta instance for the panel tests, opened from the built bundle through the component loader as a
// host opens it, with small host-side helpers for parameters and presets.
#pragma once

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

namespace panel_test {

class SorvantaInstance {
 public:
  SorvantaInstance() {
    if (oru_component_register_bundle(ORU_BUNDLE_FOLDER "/Sorvanta.component") != noErr) return;
    const AudioComponentDescription description{kAudioUnitType_Effect, 0, 0, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (component && AudioComponentInstanceNew(component, &instance) != noErr) instance = nullptr;
  }
  ~SorvantaInstance() {
    // The instance posts some announcements to the main queue; a host runs them before closing it.
    while (oru_dispatch_drain_main_queue() > 0) {
    }
    if (instance) AudioComponentInstanceDispose(instance);
  }
  SorvantaInstance(const SorvantaInstance&) = delete;
  SorvantaInstance& operator=(const SorvantaInstance&) = delete;

  AudioUnit unit() const noexcept { return instance; }

  float value(AudioUnitParameterID id) const {
    AudioUnitParameterValue v = 0;
    EXPECT_EQ(AudioUnitGetParameter(instance, id, kAudioUnitScope_Global, 0, &v), noErr);
    return v;
  }
  void setValue(AudioUnitParameterID id, float v) const {
    EXPECT_EQ(AudioUnitSetParameter(instance, id, kAudioUnitScope_Global, 0, v, 0), noErr);
  }

  // The present preset's number.
  SInt32 presetNumber() const {
    AUPreset preset{-1, nullptr};
    UInt32 size = sizeof preset;
    EXPECT_EQ(AudioUnitGetProperty(instance, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size),
              noErr);
    if (preset.presetName) CFRelease(preset.presetName);
    return preset.presetNumber;
  }
  // Chooses a preset as a host does: a factory preset by number, or a user preset (number < 0) by name.
  void choosePreset(SInt32 number, const char* name = "Untitled") const {
    const oru::CFRef<CFStringRef> text(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8));
    const AUPreset preset{number, text.get()};
    EXPECT_EQ(AudioUnitSetProperty(instance, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                   sizeof preset),
              noErr);
  }

 private:
  AudioUnit instance = nullptr;
};

}  // namespace panel_test
