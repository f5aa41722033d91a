// The built component bundle, loaded the way a host loads it: found through ORU_COMPONENT_PATH, its
// executable opened from Info.plist, instances made and driven through the host calls alone.
#include "HostRender.h"
#include "LoaderInstance.h"

#include <Product.h>

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioToolbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Picks the product out of the listed effects by name, then checks its identity and takes one
// instance from opening to closing. The fixture sets the search folder before the tests run, and
// both tests start from find(). The zero fields here match any subtype and manufacturer, so the
// search does not settle in advance what the first test compares.
const AudioComponentDescription kSorvanta{kAudioUnitType_Effect, 0, 0, 0, 0};

class BundleTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the folder is in place before find() searches; the
  // last argument replaces a value already in the environment.
  static void SetUpTestSuite() { setenv("ORU_COMPONENT_PATH", ORU_BUNDLE_FOLDER, 1); }

  static AudioComponent find() {
    AudioComponent component = nullptr;
    // Passing the previous component resumes the search after it, so a rejected candidate is not
    // met again. Null starts the walk and, when returned, ends it.
    while ((component = AudioComponentFindNext(component, &kSorvanta)) != nullptr) {
      CFStringRef name = nullptr;
      if (AudioComponentCopyName(component, &name) != noErr || name == nullptr) continue;
      // The text is copied because the pointer belongs to name, which is released next.
      const std::string text = CFStringGetCStringPtr(name, kCFStringEncodingUTF8);
      CFRelease(name);
      if (text.find("SORVANTA") != std::string::npos) return component;
    }
    return nullptr;
  }
};

TEST_F(BundleTest, DescriptionAndVersionComeFromInfoPlist) {
  AudioComponent component = find();
  ASSERT_NE(component, nullptr);
  AudioComponentDescription d{};
  ASSERT_EQ(AudioComponentGetDescription(component, &d), noErr);
  EXPECT_EQ(d.componentType, static_cast<UInt32>(kAudioUnitType_Effect));
  EXPECT_EQ(d.componentSubType, contract::kProduct.componentSubtype);
  EXPECT_EQ(d.componentManufacturer, contract::kProduct.componentManufacturer);
  UInt32 version = 0;
  ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
  // The major number fills the upper 16 bits, minor and patch a byte each: 0x0002, 0x07, 0x02.
  EXPECT_EQ(version, 0x00020702u);  // 2.7.2
}

TEST_F(BundleTest, InstanceRendersAndNamesItsBundle) {
  AudioComponent component = find();
  ASSERT_NE(component, nullptr);
  oru::test::LoaderInstance instance(component);
  ASSERT_EQ(instance.openStatus(), noErr);
  AudioComponentInstance unit = instance.unit();
  ASSERT_NE(unit, nullptr);

  AudioUnitParameterInfo info{};
  UInt32 size = sizeof info;
  ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
            noErr);
  EXPECT_STREQ(info.name, "THRESHOLD");

  AudioUnitCocoaViewInfo view{};
  // size is read as the buffer's capacity and written by each call, so it is set again for the new
  // structure.
  size = sizeof view;
  ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &view, &size), noErr);
  char path[4096];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(view.mCocoaAUViewBundleLocation, true,
                                               reinterpret_cast<UInt8*>(path), sizeof path));
  EXPECT_EQ(std::string(path), oru::test::builtBundlePath());
  // The caller owns the URL and the class name it was handed and must release both.
  CFRelease(view.mCocoaAUViewBundleLocation);
  CFRelease(view.mCocoaAUViewClass[0]);

  ASSERT_EQ(AudioUnitInitialize(unit), noErr);
  oru::test::InputFeed input;
  input.samples = {std::vector<float>(512, 0.25f), std::vector<float>(512, -0.25f)};
  const AURenderCallbackStruct callback = input.callback();
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                 sizeof callback),
            noErr);
  oru::test::HostBuffers output(2, 512);
  const AudioTimeStamp stamp = oru::test::sampleTime(0);
  AudioUnitRenderActionFlags flags = 0;
  ASSERT_EQ(AudioUnitRender(unit, &flags, &stamp, 0, 512, output.own(512)), noErr);
  // The first 144 frames are the look-ahead delay; then the signal.
  EXPECT_EQ(output.channel(0)[0], 0.0f);
  // Frame 511 lies past the 144 delayed frames, so the constant input must have reached it.
  EXPECT_NE(output.channel(0)[511], 0.0f);

  UInt32 status[2] = {};
  size = sizeof status;
  ASSERT_EQ(AudioUnitGetProperty(unit, 64000, kAudioUnitScope_Global, 0, status, &size), noErr);
  // One render call has succeeded on this instance, so the first word reads 1.
  EXPECT_EQ(status[0], 1u);
  EXPECT_EQ(instance.close(), noErr);
}

}  // namespace
