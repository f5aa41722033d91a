// Properties through the host calls: sizes, scopes, elements and writability of the whole table, the
// read and write rules, stream formats, listeners and the view-factory record.
#include "HostHarness.h"

#include <Sorvanta.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using oru::test::FactoryInstance;

// Records every property-listener call in order.
struct ListenerLog {
  // Holds what a listener is told about one change, without the unit, because each test that uses
  // this log registers it on a single instance.
  struct Call {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    int tag;
  };
  // Index order is call order; the stream format test relies on it to see property 8 arrive before
  // property 2.
  std::vector<Call> calls;
};

// Short names keep the tables readable. Scopes outside these three, such as 9, 7 and 5, are
// written as plain numbers in the tests.
constexpr AudioUnitScope G = kAudioUnitScope_Global, I = kAudioUnitScope_Input, O = kAudioUnitScope_Output;

// One query and its expected answer. Size and writability are compared only when the status is
// noErr, so the 0 and false in the error rows are mere fillers.
struct InfoCase {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
  OSStatus status;
  UInt32 size;
  bool writable;
};

// Pins down where each listed property exists. The parameter list (3) answers 4 * 30 bytes at
// global scope but still succeeds with 0 bytes at other scopes, the element count (11) also
// answers at scope 7, element 5, and property 16 depends on the element, which there is a
// parameter id: 8 has value strings, 0 and 30 do not.
TEST(Properties, InfoOfEveryPropertyMatchesTheTable) {
  // Sizes assume 64-bit pointers: a property that hands back one reference takes 8 bytes, and a
  // connection takes 16, one pointer plus two UInt32.
  const InfoCase cases[] = {
      {0, G, 0, noErr, 8, true},        {0, I, 0, kAudioUnitErr_InvalidScope, 0, false},
      {1, I, 0, noErr, 16, true},       {1, O, 0, kAudioUnitErr_InvalidScope, 0, false},
      {1, I, 1, kAudioUnitErr_InvalidElement, 0, false},
      {2, I, 0, noErr, 8, true},        {2, O, 0, noErr, 8, true},
      {2, G, 0, kAudioUnitErr_InvalidScope, 0, false},
      {3, G, 0, noErr, 4 * 30, false},  {3, O, 0, noErr, 0, false},  {3, 9, 3, noErr, 0, false},
      {4, G, 0, noErr, 104, false},     {4, G, 29, noErr, 104, false},
      {4, G, 30, kAudioUnitErr_InvalidParameter, 0, false},
      {4, O, 0, kAudioUnitErr_InvalidScope, 0, false},
      {8, I, 0, noErr, 40, true},       {8, O, 0, noErr, 40, true},
      {8, I, 1, kAudioUnitErr_InvalidElement, 0, false},
      {8, G, 0, kAudioUnitErr_InvalidScope, 0, false},
      {11, G, 0, noErr, 4, false},      {11, 7, 5, noErr, 4, false},
      {12, G, 0, noErr, 8, false},      {13, G, 0, noErr, 8, false},
      {14, G, 0, noErr, 4, true},       {16, G, 8, noErr, 8, false},
      {16, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {16, G, 30, kAudioUnitErr_InvalidProperty, 0, false},
      {20, G, 0, noErr, 8, false},      {21, G, 0, noErr, 4, true},
      {22, G, 0, noErr, 4, false},      {23, I, 0, noErr, 16, true},
      {23, G, 0, kAudioUnitErr_InvalidScope, 0, false},
      {24, G, 0, noErr, 8, false},      {25, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {27, G, 0, noErr, 40, true},      {29, G, 0, noErr, 4, true},
      {30, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {31, G, 0, noErr, 16, false},     {36, G, 0, noErr, 16, true},
      {37, G, 0, noErr, 4, true},       {40, I, 0, noErr, 8, true},
      {40, O, 0, noErr, 8, true},       {51, O, 0, noErr, 4, true},
      {52, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {63999, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
      {64000, G, 0, noErr, 8, false},   {64000, O, 0, kAudioUnitErr_InvalidScope, 0, false},
      {64102, G, 0, noErr, 32808, false}, {64102, I, 0, kAudioUnitErr_InvalidScope, 0, false},
      {64101, G, 0, kAudioUnitErr_InvalidProperty, 0, false},
  };
  // One instance serves all rows because asking for information changes no state. It is left
  // uninitialized, otherwise the format rows would no longer report writable.
  FactoryInstance<Sorvanta> unit;
  for (const InfoCase& c : cases) {
    // 12345 matches no size in the table, so a value the call failed to write, or wrote on an
    // error, shows up.
    UInt32 size = 12345;
    // Starts nonzero, so a read-only property passes only if the call really writes 0 here.
    Boolean writable = 7;
    const OSStatus status = AudioUnitGetPropertyInfo(unit.unit(), c.id, c.scope, c.element, &size, &writable);
    EXPECT_EQ(status, c.status) << "property " << c.id << " scope " << c.scope << " element " << c.element;
    if (c.status == noErr) {
      EXPECT_EQ(size, c.size) << "property " << c.id;
      // A Boolean is a byte in which any nonzero value means true, hence the conversion before
      // comparing.
      EXPECT_EQ(writable != 0, c.writable) << "property " << c.id;
    } else {
      EXPECT_EQ(size, 12345u) << "outputs untouched on error, property " << c.id;
    }
  }
  // Either output may be left out.
  EXPECT_EQ(AudioUnitGetPropertyInfo(unit.unit(), 14, G, 0, nullptr, nullptr), noErr);
}

// Counterpart of the table above, which finds the same two properties writable before Initialize.
TEST(Properties, FormatsAreWritableOnlyWhileUninitialized) {
  FactoryInstance<Sorvanta> unit;
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  UInt32 size = 0;
  // Set to 1 so that the false expected below has to come from the call.
  Boolean writable = 1;
  ASSERT_EQ(AudioUnitGetPropertyInfo(unit.unit(), 8, I, 0, &size, &writable), noErr);
  EXPECT_FALSE(writable);
  ASSERT_EQ(AudioUnitGetPropertyInfo(unit.unit(), 2, O, 0, &size, &writable), noErr);
  EXPECT_FALSE(writable);
}

// The size argument works both ways: it brings in the room available and takes back the bytes
// written, so a null there is refused just like a null data pointer.
TEST(Properties, ReadsCheckPointersAndSize) {
  FactoryInstance<Sorvanta> unit;
  Float64 latency = 0;
  UInt32 size = sizeof latency;
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 12, G, 0, nullptr, &size), kAudio_ParamError);
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 12, G, 0, &latency, nullptr), kAudio_ParamError);
  // Property 0 hands back an 8-byte reference; with room for 4 the read is refused instead of
  // being cut short.
  size = 4;
  CFPropertyListRef state = nullptr;
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 0, G, 0, &state, &size), kAudioUnitErr_InvalidPropertyValue);
  size = 100;  // more room than needed: the size written back is the property's
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 12, G, 0, &latency, &size), noErr);
  EXPECT_EQ(size, 8u);
  EXPECT_DOUBLE_EQ(latency, 0.003);
}

// Reads the values a fresh instance starts with. The size variable is set again before each read
// of another type because every successful call overwrites it.
TEST(Properties, ReadValues) {
  FactoryInstance<Sorvanta> unit;
  UInt32 size = 0;

  UInt32 ids[30];
  size = sizeof ids;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 3, G, 0, ids, &size), noErr);
  // Parameter ids run from 0 to 29 without gaps and in order, which is why elements 29 and 30 are
  // the edge cases for property 4 in the table.
  for (UInt32 k = 0; k < 30; ++k) EXPECT_EQ(ids[k], k);

  AudioUnitParameterInfo info;
  size = sizeof info;
  // For this property the element argument carries the parameter id.
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 4, G, 12, &info, &size), noErr);
  EXPECT_STREQ(info.name, "AUTO GAIN");
  // The whole word is compared, so one flag gained or lost fails the test. Bit 4, which would tell
  // the reader to release the name string, is clear, so nothing is released here.
  EXPECT_EQ(info.flags, 0xD8000000u);

  UInt32 count = 9;
  size = sizeof count;
  // An unknown scope such as 5 is not an error here; it simply has 0 elements. The size needs no
  // reset inside the loop because each read writes the same 4 back.
  for (auto [scope, expected] : {std::pair{G, 1u}, {I, 1u}, {O, 1u}, {5u, 0u}}) {
    ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 11, scope, 0, &count, &size), noErr);
    EXPECT_EQ(count, expected) << "scope " << scope;
  }

  // Each entry is a pair of 16-bit counts, so two of them make up the 8 bytes the table gives for
  // property 13.
  AUChannelInfo channels[2];
  size = sizeof channels;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 13, G, 0, channels, &size), noErr);
  EXPECT_EQ(channels[0].inChannels, 1);
  EXPECT_EQ(channels[1].outChannels, 2);

  CFArrayRef strings = nullptr;
  size = sizeof strings;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 16, G, 27, &strings, &size), noErr);
  // Asserted rather than expected, since counting the entries of a null array would crash.
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(CFArrayGetCount(strings), 4);
  // The array is handed over with a reference that the reader must give up.
  CFRelease(strings);

  UInt32 value = 9;
  size = sizeof value;
  for (auto [id, expected] : {std::pair{14u, 4096u}, {21u, 0u}, {22u, 0u}, {29u, 1u}, {37u, 0u}, {51u, 1u}}) {
    // The table lists property 51 at output scope, so it is read there and the others at global
    // scope.
    const AudioUnitScope scope = id == 51 ? O : G;
    ASSERT_EQ(AudioUnitGetProperty(unit.unit(), id, scope, 0, &value, &size), noErr) << id;
    EXPECT_EQ(value, expected) << "property " << id;
  }

  // Starts at -1 so that the 0.0 expected below proves a write.
  Float64 seconds = -1;
  size = sizeof seconds;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 20, G, 0, &seconds, &size), noErr);
  EXPECT_EQ(seconds, 0.0);

  // The input connection and the render callback can be set and report a size of 16, yet they
  // cannot be read back: the read answers InvalidProperty, even though the information call on the
  // same scope and element succeeds.
  AudioUnitConnection connection{};
  size = sizeof connection;
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 1, I, 0, &connection, &size), kAudioUnitErr_InvalidProperty);
  AURenderCallbackStruct callback{};
  size = sizeof callback;
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 23, I, 0, &callback, &size), kAudioUnitErr_InvalidProperty);
}

// Covers two properties with large private ids: a pair of UInt32 whose second word follows the
// bypass switch, and a block of 32808 bytes that is all zero on a fresh instance.
TEST(Properties, RenderStatusAndLearnBlock) {
  FactoryInstance<Sorvanta> unit;
  UInt32 status[2] = {7, 7};
  UInt32 size = sizeof status;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 64000, G, 0, status, &size), noErr);
  EXPECT_EQ(status[0], 0u);
  EXPECT_EQ(status[1], 0u);
  const UInt32 on = 1;
  // The status pair is read again without a render in between, so the second word must go from 0
  // to 1 through the write alone.
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 21, G, 0, &on, sizeof on), noErr);
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 64000, G, 0, status, &size), noErr);
  EXPECT_EQ(status[1], 1u);

  // Filled with 0xAB so that a byte the read leaves out cannot pass for a zero.
  std::vector<unsigned char> block(32808, 0xAB);
  size = 32808;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 64102, G, 0, block.data(), &size), noErr);
  EXPECT_EQ(size, 32808u);
  // ASSERT stops at the first wrong byte instead of reporting thousands of failures.
  for (unsigned char b : block) ASSERT_EQ(b, 0);
  // The write has the right scope and the exact size, so only the missing write rule can refuse
  // it.
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 64102, G, 0, block.data(), 32808), kAudioUnitErr_PropertyNotWritable);
}

TEST(Properties, PropertiesWithoutAWriteRuleAreNotWritable) {
  FactoryInstance<Sorvanta> unit;
  // 256 bytes exceed the size of each property written here, so a refusal cannot be about too
  // little data.
  std::vector<unsigned char> bytes(256, 0);
  for (AudioUnitPropertyID id : {3u, 11u, 12u, 13u, 20u, 22u, 24u, 31u, 64000u}) {
    EXPECT_EQ(AudioUnitSetProperty(unit.unit(), id, G, 0, bytes.data(), 256), kAudioUnitErr_PropertyNotWritable)
        << "property " << id;
  }
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 4, G, 0, bytes.data(), 256), kAudioUnitErr_PropertyNotWritable);
  // Element 8 is used because property 16 exists there; with element 0 the answer would be
  // InvalidProperty, which is a different rule.
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 16, G, 8, bytes.data(), 256), kAudioUnitErr_PropertyNotWritable);
  // Property 14 is writable, so these two results come from the pointer check and the size check:
  // 3 bytes are one short of a UInt32.
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, nullptr, 4), kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, bytes.data(), 3), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 25, G, 0, bytes.data(), 8), kAudioUnitErr_InvalidProperty);
}

// The user data must be the ListenerLog given at registration; it is cast back unchecked.
void logListener(void* userData, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
  static_cast<ListenerLog*>(userData)->calls.push_back({id, scope, element, 0});
}

// A format write keeps only what matters, rebuilds the rest, and tells the listeners of property 8
// before those of property 2, since a new format also brings a new sample rate.
TEST(Properties, StreamFormatIsStoredCanonicalAndAnnouncedThenSampleRate) {
  FactoryInstance<Sorvanta> unit;
  ListenerLog log;
  // Both registrations share one log, which makes the order across the two properties visible.
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 8, logListener, &log), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 2, logListener, &log), noErr);

  AudioStreamBasicDescription f = oru::canonicalFormat(48000, 2);
  f.mFormatFlags |= kAudioFormatFlagIsNonMixable | kAudioFormatFlagIsBigEndian;  // not kept
  // Neither this odd packet size nor the reserved word makes the format unacceptable; they must
  // just not reach the stored copy.
  f.mBytesPerPacket = 99;
  f.mReserved = 5;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 8, O, 0, &f, sizeof f), noErr);
  AudioStreamBasicDescription stored{};
  UInt32 size = sizeof stored;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 8, O, 0, &stored, &size), noErr);
  const AudioStreamBasicDescription expected = oru::canonicalFormat(48000, 2);
  // A byte comparison is valid because the structure has no padding: one double and eight UInt32
  // fill its 40 bytes.
  EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
  // Has to stop the test on failure, as the next lines index both entries.
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].id, 8u);
  EXPECT_EQ(log.calls[1].id, 2u);
  EXPECT_EQ(log.calls[1].scope, O);

  // The same format again: nothing changes, nobody is told.
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 8, O, 0, &expected, sizeof expected), noErr);
  EXPECT_EQ(log.calls.size(), 2u);

  // A different one while initialized.
  ASSERT_EQ(unit.setFormat(I, 48000, 2), noErr);
  // Input and output are both at 48 kHz stereo by now. From here on a write that would change the
  // format or the rate fails with Initialized.
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  EXPECT_EQ(unit.setFormat(O, 96000, 2), kAudioUnitErr_Initialized);
  Float64 rate = 44100;
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 2, I, 0, &rate, sizeof rate), kAudioUnitErr_Initialized);
  // Writing the rate already in force succeeds even while initialized, because the lock is on
  // changes and not on writes as such.
  rate = 48000;
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 2, I, 0, &rate, sizeof rate), noErr);
}

// Each accepted rate is also taken through Initialize, so acceptance means more than a stored
// number.
TEST(Properties, FormatsAcceptedAndRefused) {
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0}) {
    // A new instance per rate is needed, because the formats cannot be changed once Initialize has
    // run.
    FactoryInstance<Sorvanta> unit;
    EXPECT_EQ(unit.setFormats(rate, 2, 2), noErr) << rate;
    EXPECT_EQ(AudioUnitInitialize(unit.unit()), noErr) << rate;
  }
  FactoryInstance<Sorvanta> unit;
  // The scope, element and size are correct in each of these calls, so the status can only concern
  // the content of the format. The description is passed by value, which leaves the caller's copy
  // free for reuse.
  const auto refuse = [&](AudioStreamBasicDescription f, const char* what) {
    EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 8, I, 0, &f, sizeof f), kAudioUnitErr_FormatNotSupported) << what;
  };
  auto f = oru::canonicalFormat(48000, 3);
  refuse(f, "3 channels");
  f = oru::canonicalFormat(96000, 2);
  // Only this flag differs from an acceptable stereo format.
  f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
  refuse(f, "interleaved");
  refuse(oru::canonicalFormat(4000, 2), "4 kHz");
  // One above the 768000 accepted earlier, so the upper limit itself belongs to the range.
  refuse(oru::canonicalFormat(768001, 2), "above 768 kHz");
  // NaN compares false with both limits, so a range check that only looks for values too low or
  // too high would let it in.
  refuse(oru::canonicalFormat(NAN, 2), "NaN rate");
  refuse(oru::canonicalFormat(48000, 0), "no channels");
  f = oru::canonicalFormat(48000, 2);
  // The non-interleaved flag is kept so that the sample type is refused and not the layout again.
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
  refuse(f, "integer samples");
  f = oru::canonicalFormat(48000, 2);
  f.mBitsPerChannel = 64;
  refuse(f, "64-bit");

  // With a valid format the remaining errors come from the address and the length: element 1 on an
  // input that has one element, the global scope, and 39 of the 40 bytes.
  const auto good = oru::canonicalFormat(48000, 2);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 8, I, 1, &good, sizeof good), kAudioUnitErr_InvalidElement);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 8, G, 0, &good, sizeof good), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 8, I, 0, &good, 39), kAudioUnitErr_InvalidPropertyValue);
}

// Unlike the formats, this limit may change while initialized, and its listeners hear only of real
// changes.
TEST(Properties, MaximumFramesPerSlice) {
  FactoryInstance<Sorvanta> unit;
  ListenerLog log;
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 14, logListener, &log), noErr);
  // The listener is already in place, so the empty log checked below also shows that these refused
  // writes announce nothing.
  for (UInt32 bad : {0u, 65537u, 70000u}) {
    EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &bad, sizeof bad), kAudioUnitErr_InvalidPropertyValue);
  }
  // 4096 is the starting value, so this write succeeds silently.
  const UInt32 same = 4096;
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &same, sizeof same), noErr);
  EXPECT_TRUE(log.calls.empty());
  ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
  const UInt32 frames = 512;
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &frames, sizeof frames), noErr);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].id, 14u);
  UInt32 stored = 0, size = sizeof stored;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 14, G, 0, &stored, &size), noErr);
  EXPECT_EQ(stored, 512u);
}

// Bypass differs from the frame limit above: writing the value already held still calls the
// listeners, so two equal writes give two calls.
TEST(Properties, BypassAnnouncesEveryWrite) {
  FactoryInstance<Sorvanta> unit;
  ListenerLog log;
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 21, logListener, &log), noErr);
  // Anything nonzero switches bypass on, and the read gives 1 rather than the 5 written.
  const UInt32 on = 5;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 21, G, 0, &on, sizeof on), noErr);
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 21, G, 0, &on, sizeof on), noErr);
  EXPECT_EQ(log.calls.size(), 2u);
  UInt32 value = 0, size = sizeof value;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 21, G, 0, &value, &size), noErr);
  EXPECT_EQ(value, 1u);
}

TEST(Properties, SwitchesAndStoredValues) {
  FactoryInstance<Sorvanta> unit;
  UInt32 size = 4;
  // The two switches start at opposite values, 29 on and 37 off. Writing 7 and then 0 checks that
  // each is reduced to 1 or 0 and can be moved both ways.
  for (AudioUnitPropertyID id : {29u, 37u}) {
    const UInt32 seven = 7, zero = 0;
    UInt32 value = 9;
    ASSERT_EQ(AudioUnitSetProperty(unit.unit(), id, G, 0, &seven, 4), noErr);
    ASSERT_EQ(AudioUnitGetProperty(unit.unit(), id, G, 0, &value, &size), noErr);
    EXPECT_EQ(value, 1u) << id;
    ASSERT_EQ(AudioUnitSetProperty(unit.unit(), id, G, 0, &zero, 4), noErr);
    ASSERT_EQ(AudioUnitGetProperty(unit.unit(), id, G, 0, &value, &size), noErr);
    EXPECT_EQ(value, 0u) << id;
  }

  // 0.25 is exact in binary, so the plain equality below is sound.
  const Float64 latency = 0.25;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 40, I, 0, &latency, sizeof latency), noErr);
  Float64 read = 0;
  size = sizeof read;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 40, O, 0, &read, &size), noErr);  // one value for all scopes
  EXPECT_EQ(read, 0.25);

  // Host callbacks: cleared, then the bytes given (at most 40).
  unsigned char callbacks[40];
  // No byte in the pattern is zero, so a leftover cannot be taken for a cleared one.
  for (int k = 0; k < 40; ++k) callbacks[k] = static_cast<unsigned char>(k + 1);
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 27, G, 0, callbacks, 40), noErr);
  // A short write is allowed for this property. Byte 8 held 9 after the full write and must read 0
  // now, while bytes 0 to 7 keep 1 to 8.
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 27, G, 0, callbacks, 8), noErr);
  unsigned char stored[40];
  size = sizeof stored;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 27, G, 0, stored, &size), noErr);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(stored[k], k < 8 ? k + 1 : 0) << k;

  const UInt32 any = 0;
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 51, I, 0, &any, 4), noErr);
}

// Serves only as a valid procedure to install; the test using it never renders, so it is not
// called.
OSStatus silentInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
  return noErr;
}

// Sets a callback and then a connection on the same input element: the second source is accepted
// although the first is still in place.
TEST(Properties, ConnectionAndRenderCallbackReplaceEachOther) {
  // Declared before the unit that connects to it, so it is destroyed after that unit and the
  // connection never refers to a closed source.
  FactoryInstance<Sorvanta> source;
  FactoryInstance<Sorvanta> unit;
  const AURenderCallbackStruct callback{silentInput, nullptr};
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 23, I, 0, &callback, sizeof callback), noErr);
  const AudioUnitConnection connection{source.unit(), 0, 0};
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 1, I, 0, &connection, sizeof connection), noErr);
  // 15 is one byte short of the record; the two calls after it use the right size but a wrong
  // scope and a wrong element.
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 1, I, 0, &connection, 15), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 1, O, 0, &connection, 16), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitSetProperty(unit.unit(), 23, I, 2, &callback, 16), kAudioUnitErr_InvalidElement);
}

// The 16-byte record is a bundle location followed by one class name, both Core Foundation
// references that the caller owns.
TEST(Properties, ViewFactoryNamesTheBundleAndTheClass) {
  FactoryInstance<Sorvanta> unit;
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  ASSERT_EQ(AudioUnitGetProperty(unit.unit(), 31, G, 0, &info, &size), noErr);
  ASSERT_NE(info.mCocoaAUViewBundleLocation, nullptr);
  ASSERT_NE(info.mCocoaAUViewClass[0], nullptr);
  // CFStringGetCStringPtr may return null when no direct pointer is available; EXPECT_STREQ then
  // reports a failure instead of crashing.
  EXPECT_STREQ(CFStringGetCStringPtr(info.mCocoaAUViewClass[0], kCFStringEncodingUTF8),
               "SORVANTA_ViewFactory_20261111230853");
  // Linked into this test program, the "bundle" is three folders up from the program.
  char path[4096];
  // Passing true resolves the location against its base, which gives an absolute path to search.
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true,
                                               reinterpret_cast<UInt8*>(path), sizeof path));
  EXPECT_NE(std::string(path).find("build"), std::string::npos) << path;
  CFRelease(info.mCocoaAUViewBundleLocation);
  CFRelease(info.mCocoaAUViewClass[0]);
}

// User data of the three listeners below. It carries the unit because the first one changes the
// listener list from inside a call, and the order records who ran.
struct Reentrant {
  AudioUnit unit;
  std::vector<int> order;
};

void first(void* userData, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement);
// Also the procedure that the first listener unregisters while this one is still due in the same
// walk.
void second(void* userData, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
  static_cast<Reentrant*>(userData)->order.push_back(2);
}
void third(void* userData, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
  static_cast<Reentrant*>(userData)->order.push_back(3);
}
// Removes the second listener and adds a fourth while the walk is under way.
void first(void* userData, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
  auto* r = static_cast<Reentrant*>(userData);
  r->order.push_back(1);
  // Removal matches property, procedure and user data together, so the pointer has to be the one
  // used at registration.
  AudioUnitRemovePropertyListenerWithUserData(r->unit, 14, second, r);
  // Runs on each call, so every walk that includes this listener leaves one more registration of
  // the third.
  AudioUnitAddPropertyListener(r->unit, 14, third, r);
}

// A listener may edit the list during a walk, and the edit takes effect only from the next walk
// on.
TEST(Properties, ListenersRunInOrderOverACopyOfTheList) {
  FactoryInstance<Sorvanta> unit;
  Reentrant r{unit.unit(), {}};
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 14, first, &r), noErr);
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 14, second, &r), noErr);
  // Shows that listeners are picked by property: writes to 14 must never reach this registration.
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 21, third, &r), noErr);  // another property
  // The values written in this test differ each time (4096 at the start, then 1024, 2048, 4096),
  // because an unchanged limit would call nobody.
  const UInt32 frames = 1024;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &frames, sizeof frames), noErr);
  EXPECT_EQ(r.order, (std::vector<int>{1, 2}));  // the copy still held the second, not yet the third
  r.order.clear();
  const UInt32 more = 2048;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &more, sizeof more), noErr);
  // The third runs once: the registration from the first walk is in this copy, and the one added
  // during this walk is not.
  EXPECT_EQ(r.order, (std::vector<int>{1, 3}));

  // Removing by procedure drops every registration of it, duplicates included.
  ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), 14, third, &r), noErr);
  // The first listener has to go as well, or the last write would make it run and register the
  // third again.
  ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit.unit(), 14, first, &r), noErr);
  auto* base = unit.object();
  // Called on the object because this form takes no user data. Three registrations of the third
  // exist for property 14 by now, two from the walks and one from the line above, and all must go.
  ASSERT_EQ(base->removePropertyListener(14, third), noErr);
  r.order.clear();
  // Differs from the stored 2048, so a notification is due and the empty order proves that no
  // listener is left.
  const UInt32 again = 4096;
  ASSERT_EQ(AudioUnitSetProperty(unit.unit(), 14, G, 0, &again, sizeof again), noErr);
  EXPECT_TRUE(r.order.empty());
  EXPECT_EQ(base->removePropertyListener(99, third), noErr);  // none matched: still 0
}

}  // namespace
