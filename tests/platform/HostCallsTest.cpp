// AudioUnitGetParameter and AudioUnitSetParameter reach the component through its selector lookup, with
// the plug-in interface as self, and fail cleanly when there is nothing to reach.
#include "FakeUnit.h"

#include <gtest/gtest.h>

namespace {

using oru::test::FakeUnit;

TEST(HostCalls, ParameterCallsDispatchThroughTheLookup) {
  FakeUnit fake;
  AudioUnitParameterValue value = 0;
  ASSERT_EQ(AudioUnitGetParameter(fake.unit(), 3, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, 30.5f);

  ASSERT_EQ(AudioUnitSetParameter(fake.unit(), 3, kAudioUnitScope_Global, 7, -6.25f, 128), noErr);
  EXPECT_EQ(fake.lastSelf, fake.interface());
  EXPECT_EQ(fake.lastScope, kAudioUnitScope_Global);
  EXPECT_EQ(fake.lastElement, 7u);
  EXPECT_EQ(fake.lastOffset, 128u);
  ASSERT_EQ(AudioUnitGetParameter(fake.unit(), 3, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, -6.25f);
}

TEST(HostCalls, ComponentStatusPassesThrough) {
  FakeUnit fake;
  AudioUnitParameterValue value = 1;
  EXPECT_EQ(AudioUnitGetParameter(fake.unit(), 99, kAudioUnitScope_Global, 0, &value),
            kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitGetParameter(fake.unit(), 0, kAudioUnitScope_Input, 0, &value),
            kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitSetParameter(fake.unit(), 99, kAudioUnitScope_Global, 0, 0, 0),
            kAudioUnitErr_InvalidParameter);
}

TEST(HostCalls, MissingUnitInterfaceOrMethodIsAParamError) {
  AudioUnitParameterValue value = 0;
  EXPECT_EQ(AudioUnitGetParameter(nullptr, 0, 0, 0, &value), kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetParameter(nullptr, 0, 0, 0, 1, 0), kAudio_ParamError);

  ComponentInstanceRecord closed{nullptr};
  EXPECT_EQ(AudioUnitGetParameter(&closed, 0, 0, 0, &value), kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetParameter(&closed, 0, 0, 0, 1, 0), kAudio_ParamError);

  FakeUnit readOnly(false);  // its lookup has no method for selector 7
  EXPECT_EQ(AudioUnitSetParameter(readOnly.unit(), 1, 0, 0, 1, 0), kAudio_ParamError);
  EXPECT_EQ(readOnly.values[1], 10.5f);

  FakeUnit fake;
  EXPECT_EQ(AudioUnitGetParameter(fake.unit(), 0, 0, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(fake.reads, 0);
}

}  // namespace
