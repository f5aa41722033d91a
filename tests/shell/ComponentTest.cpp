// The component through its C interface: the factory record, Open and Close, the selector table and
// Initialize's channel-table walk.
#include "HostHarness.h"

#include <Sorvanta.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using oru::test::FactoryInstance;

// Drives units through the C calls a host makes and compares the returned status with what reached
// the C++ object behind them. The unit below fails in its constructor, to show how Open reports
// that, while RecordingUnit counts and stores the calls it receives, so a test can tell a refused
// Initialize or Reset from one that got through. Tests that inspect the product take it from
// object() and cast it to the type the factory was given.
struct ThrowingUnit final : oru::AudioUnitBase {
  ThrowingUnit(AudioComponentInstance handle, const AudioComponentDescription& d)
      : AudioUnitBase(handle, d, {}, {}, {}) {
    throw std::runtime_error("construction fails");
  }
  void prepare(double, unsigned, unsigned) override {}
  void reset() override {}
  void process(const float* const*, float* const*, unsigned, unsigned) ORU_RTSAFE override {}
};

// Records what the shell asks of the product.
struct RecordingUnit final : oru::AudioUnitBase {
  // The table lists equal channel counts only, mono to mono and stereo to stereo, which is what
  // the channel-table test relies on for its refusals.
  RecordingUnit(AudioComponentInstance handle, const AudioComponentDescription& d)
      : AudioUnitBase(handle, d, {}, {}, {{1, 1}, {2, 2}}) {}
  // Keeps the arguments of the latest call only; prepares tells whether there was an earlier one.
  void prepare(double rate, unsigned frames, unsigned channels) override {
    preparedRate = rate;
    preparedFrames = frames;
    preparedChannels = channels;
    ++prepares;
  }
  void reset() override { ++resets; }
  void process(const float* const*, float* const*, unsigned, unsigned) ORU_RTSAFE override {}
  double preparedRate = 0;
  unsigned preparedFrames = 0, preparedChannels = 0;
  int prepares = 0, resets = 0;
};

TEST(ComponentEntry, OpensAndClosesManyTimes) {
  // The instance goes out of scope at the end of each pass, so every open is followed by its close
  // before the next one.
  for (int i = 0; i < 200; ++i) {
    FactoryInstance<Sorvanta> unit;
    ASSERT_EQ(unit.openResult(), noErr);
    ASSERT_NE(unit.object(), nullptr);
  }
}

TEST(ComponentEntry, RecordCopiesTheDescriptionAndStartsEmpty) {
  // The four numbers differ, so a field copied into the wrong place would show.
  const AudioComponentDescription d{kAudioUnitType_Effect, 1, 2, 3, 4};
  AudioComponentPlugInInterface* plugIn = oru::componentFactory<Sorvanta>(&d);
  // The cast holds only while the interface sits at the very start of the record.
  auto* record = reinterpret_cast<oru::ComponentRecord*>(plugIn);
  EXPECT_EQ(record->instance, nullptr);
  EXPECT_EQ(plugIn->reserved, nullptr);
  EXPECT_EQ(record->description.componentSubType, 1u);
  EXPECT_EQ(record->description.componentManufacturer, 2u);
  EXPECT_EQ(record->description.componentFlagsMask, 4u);
  EXPECT_EQ(plugIn->Close(plugIn), noErr);  // closing a record that never opened
}

TEST(ComponentEntry, ConstructorThatThrowsGivesMemFullAndCloseStillSucceeds) {
  FactoryInstance<ThrowingUnit> unit;
  // The exception must not cross the C interface, so it comes back as a status and no object is
  // left behind.
  EXPECT_EQ(unit.openResult(), kAudio_MemFullError);
  EXPECT_EQ(unit.object(), nullptr);
  float value = 0;
  // The handle outlives the failed construction, and a call through it must give an error without
  // reaching an object.
  EXPECT_EQ(AudioUnitGetParameter(unit.unit(), 0, 0, 0, &value), kAudio_ParamError);
}

TEST(ComponentEntry, LookupServesExactlyTheListedSelectors) {
  FactoryInstance<Sorvanta> unit;
  AudioComponentPlugInInterface* plugIn = unit.unit()->plugIn;
  for (SInt16 selector : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 257, 258})
    EXPECT_NE(plugIn->Lookup(selector), nullptr) << selector;
  // These are the gaps and the neighbours of the served ranges, such as 256 and 259 around 257 and
  // 258, and a negative number that must not index anything.
  for (SInt16 selector : {0, 8, 12, 13, 19, 256, 259, 300, -1})
    EXPECT_EQ(plugIn->Lookup(selector), nullptr) << selector;
}

TEST(ComponentInitialize, WalksTheChannelTable) {
  struct Case {
    double inRate, outRate;
    UInt32 in, out;
    OSStatus expected;
  };
  // In the third and fourth cases each count occurs in the table, but not as that pair. The last
  // has a listed pair and fails on its differing rates alone.
  const Case cases[] = {
      {48000, 48000, 1, 1, noErr},
      {48000, 48000, 2, 2, noErr},
      {48000, 48000, 1, 2, kAudioUnitErr_FormatNotSupported},
      {48000, 48000, 2, 1, kAudioUnitErr_FormatNotSupported},
      {44100, 48000, 2, 2, kAudioUnitErr_FormatNotSupported},
  };
  for (const Case& c : cases) {
    FactoryInstance<RecordingUnit> unit;
    // Each side accepts its format by itself; a mismatch between the two comes out only at
    // Initialize.
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, c.inRate, c.in), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, c.outRate, c.out), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit.unit()), c.expected) << c.in << "->" << c.out << " at " << c.inRate;
    auto* product = static_cast<RecordingUnit*>(unit.object());
    if (c.expected == noErr) {
      EXPECT_EQ(product->preparedRate, c.outRate);
      // No maximum frame count was set, so this is the unit's default.
      EXPECT_EQ(product->preparedFrames, 4096u);
      EXPECT_EQ(product->preparedChannels, c.out);
      EXPECT_EQ(product->resets, 1);
    } else {
      // A refusal has to come before the product is prepared, so it never sees a format it does
      // not support.
      EXPECT_EQ(product->prepares, 0);
    }
  }
}

TEST(ComponentInitialize, InitializeAgainPreparesAgainAndUninitializeKeepsTheBuffers) {
  FactoryInstance<RecordingUnit> unit;
  ASSERT_EQ(unit.setFormats(48000, 2, 2), noErr);
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  auto* product = static_cast<RecordingUnit*>(unit.object());
  // The second Initialize came without an Uninitialize between, and still prepared the product
  // once more.
  EXPECT_EQ(product->prepares, 2);
  EXPECT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
  EXPECT_FALSE(product->isInitialized());
  // Uninitializing a unit that is no longer initialized also succeeds.
  EXPECT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
}

TEST(ComponentInitialize, EmptyChannelTableIsRefused) {
  struct NoChannels final : oru::AudioUnitBase {
    NoChannels(AudioComponentInstance h, const AudioComponentDescription& d) : AudioUnitBase(h, d, {}, {}, {}) {}
    void prepare(double, unsigned, unsigned) override {}
    void reset() override {}
    void process(const float* const*, float* const*, unsigned, unsigned) ORU_RTSAFE override {}
  };
  FactoryInstance<NoChannels> unit;
  // No format is set here, so the defaults are refused too: with no entries, no pair can match.
  EXPECT_EQ(AudioUnitInitialize(unit.unit()), kAudioUnitErr_FormatNotSupported);
}

TEST(ComponentReset, BeforeInitializeDoesNotResetTheProduct) {
  FactoryInstance<RecordingUnit> unit;
  auto* product = static_cast<RecordingUnit*>(unit.object());
  EXPECT_EQ(AudioUnitReset(unit.unit(), kAudioUnitScope_Global, 0), noErr);
  // The call reports success although the product was left alone, as it has not been prepared yet.
  EXPECT_EQ(product->resets, 0);
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  EXPECT_EQ(AudioUnitReset(unit.unit(), kAudioUnitScope_Output, 7), noErr);  // scope and element ignored
  // Initialize accounts for one reset and the call after it for the other; the earlier one added
  // nothing.
  EXPECT_EQ(product->resets, 2);
}

TEST(ComponentEntry, SysExIsAcceptedAndIgnored) {
  FactoryInstance<Sorvanta> unit;
  const UInt8 data[] = {0xF0, 0x7E, 0xF7};
  EXPECT_EQ(MusicDeviceSysEx(unit.unit(), data, sizeof data), noErr);
}

}  // namespace
