// The parameter store of AudioUnitBase driven like a host: reads, writes, scheduled events, the lock pair
// with its deferred notification (heard through a real parameter listener), and the descriptions.
#include <AudioUnitBase.h>

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using oru::ParamDef;

constexpr float kInf = std::numeric_limits<float>::infinity();
// Doubles as the "nothing was read" marker: value() starts from it and a listener with no unit to
// read records it. NaN compares unequal to everything, itself included, so a missed read cannot
// pass an equality check.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Row IDs of the test table, shaped like the product's rows.
enum : AudioUnitParameterID { kThreshold, kRatio, kOutput, kAutoGain, kInLevel, kLongName, kCount };

// Long on purpose: its 60 bytes overrun the 51 bytes of text that fit in the fixed name field of
// AudioUnitParameterInfo, so this row exercises the cut while its CFString has to carry the whole
// text.
constexpr char kLongNameText[] = "SIDE-CHAIN HIGH-PASS CUTOFF OF THE DETECTOR, BEFORE THE KNEE";
// sizeof counts the terminating zero, hence the minus one.
static_assert(sizeof kLongNameText - 1 == 60);

std::vector<ParamDef> testTable() {
  // A row's position is its parameter ID, so the order here has to follow the enum above;
  // inserting or moving a row means changing both.
  std::vector<ParamDef> rows = {
      {"THRESHOLD", -48.0f, 0.0f, -20.0f, kAudioUnitParameterUnit_Decibels, {}, false, nullptr, false, false},
      {"RATIO", 1.0f, 20.0f, 2.0f, kAudioUnitParameterUnit_Ratio, {}, false, nullptr, false, false},
      {"OUTPUT", -12.0f, 12.0f, 0.0f, kAudioUnitParameterUnit_Decibels, {}, false, nullptr, false, false},
      {"AUTO GAIN", 0.0f, 1.0f, 0.0f, kAudioUnitParameterUnit_Indexed, {"Off", "On"}, false, nullptr, false,
       false},
      {"IN LEVEL", -60.0f, 6.0f, -60.0f, kAudioUnitParameterUnit_Decibels, {}, true, nullptr, false, false},
      {kLongNameText, 20.0f, 500.0f, 60.0f, kAudioUnitParameterUnit_CustomUnit, {}, false, "\xC2\xB5s", true,
       false},
  };
  return rows;
}

// The smallest concrete product: a table and, optionally, a lock pair.
class TestUnit final : public oru::AudioUnitBase {
 public:
  // Both lock IDs default to kNoParam, which leaves the lock rule out of play, so a test has to
  // ask for the pair explicitly.
  TestUnit(AudioComponentInstance handle, std::vector<ParamDef> table,
           AudioUnitParameterID locked = oru::kNoParam, AudioUnitParameterID lockSwitch = oru::kNoParam,
           OSType type = kAudioUnitType_Effect)
      : AudioUnitBase(handle, AudioComponentDescription{type, 0x54657374, 0x4F727521, 0, 0},
                      std::move(table), {}, {{2, 2}}) {
    // These are assigned once the base constructor has finished, so the pair is not yet set while
    // the defaults are being stored.
    lockedParam = locked;
    lockSwitchParam = lockSwitch;
  }

  // The three rendering operations are empty because these tests only touch parameter values and
  // descriptions, and no audio is ever run through the unit.
  void prepare(double, unsigned, unsigned) override {}
  void reset() override {}
  void process(const float* const*, float* const*, unsigned, unsigned) ORU_RTSAFE override {}

  using AudioUnitBase::paramValue;
  using AudioUnitBase::storeParamValue;  // as the render thread writes its meters
};

// What one listener call saw.
struct Heard {
  AudioUnitParameter parameter;
  float storedValue;  // the unit's value when the listener ran
  std::thread::id thread;
};

// A host-side listener on every parameter of one instance record.
class Listening {
 public:
  // The pointer is taken by reference, so a test can later set its own variable to null and the
  // listener stops reading the unit from then on. The variable must outlive this object.
  Listening(AudioComponentInstance handle, const TestUnit*& watched) : unit(watched) {
    // The object's own address is registered as user data, which is why the class cannot be copied
    // and why the destructor has to dispose of the listener.
    EXPECT_EQ(AUListenerCreate(&Listening::heard, this, nullptr, nullptr, 0.0f, &listener), noErr);
    // The wildcard ID makes one registration hear all parameters of this handle, so an unexpected
    // announcement shows up in calls as well as the expected one.
    const AudioUnitParameter any{handle, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &any), noErr);
  }
  ~Listening() { AUListenerDispose(listener); }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  std::vector<Heard> calls;

 private:
  static void heard(void* userData, void*, const AudioUnitParameter* parameter, AudioUnitParameterValue) {
    auto* self = static_cast<Listening*>(userData);
    // Reads the store at the moment of the call instead of using the value passed in, so a test
    // can tell whether the new value was already in place when the listener ran.
    const float stored = self->unit ? self->unit->paramValue(parameter->mParameterID) : kNaN;
    self->calls.push_back({*parameter, stored, std::this_thread::get_id()});
  }

  const TestUnit*& unit;
  AUParameterListenerRef listener = nullptr;
};

class ParameterStore : public ::testing::Test {
 protected:
  // Runs whatever an earlier test left on the main queue, which is shared by the whole process, so
  // that the drains and counts in this test see only its own work.
  ParameterStore() { oru_dispatch_drain_main_queue(); }
  ~ParameterStore() override {
    // This body runs before the members are destroyed, so the listener is still registered during
    // the drain below. With the pointer cleared, a late announcement is recorded without reading
    // the product.
    unit = nullptr;
    oru_dispatch_drain_main_queue();  // frees any record a failing test left behind
  }

  // A host instance record with no plug-in interface: the store only hands the handle back.
  ComponentInstanceRecord record{nullptr};
  AudioComponentInstance instance = &record;
  // Declaration order matters from here on: product needs the handle, unit needs product, and
  // listening binds to unit. Destruction runs the other way, so the listener is gone before the
  // unit it reads.
  TestUnit product{instance, testTable(), kOutput, kAutoGain};
  const TestUnit* unit = &product;
  Listening listening{instance, unit};

  // Reads through the host call, not paramValue, so the status is checked on each read. If the
  // call fails without writing, the NaN is returned and the caller's comparison fails too.
  float value(AudioUnitParameterID id) const {
    float v = kNaN;
    EXPECT_EQ(product.getParameter(id, kAudioUnitScope_Global, 0, &v), noErr);
    return v;
  }
  OSStatus set(AudioUnitParameterID id, float v) {
    return product.setParameter(id, kAudioUnitScope_Global, 0, v, 0);
  }
};

// Comparing bit patterns separates -0.0 from 0.0, which == treats as equal; the lock tests depend
// on that difference.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

std::string cString(CFStringRef s) {
  char buffer[256] = {};
  if (s == nullptr || !CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<none>";
  return buffer;
}

AudioUnitParameterEvent immediateEvent(AudioUnitParameterID id, float v,
                                       AudioUnitScope scope = kAudioUnitScope_Global) {
  // Zeroing the event leaves the element and buffer offset at 0, so only the fields set below
  // matter.
  AudioUnitParameterEvent e{};
  e.scope = scope;
  e.parameter = id;
  e.eventType = kParameterEvent_Immediate;
  e.eventValues.immediate.value = v;
  return e;
}

// The type is a parameter so that a test can pass a value that is neither immediate nor ramped
// while still filling the ramp part of the union.
AudioUnitParameterEvent rampEvent(AudioUnitParameterID id, float start, float end,
                                  AUParameterEventType type = kParameterEvent_Ramped) {
  AudioUnitParameterEvent e{};
  e.parameter = id;
  e.eventType = type;
  // In order: start offset, duration in frames, start value, end value. The tests expect only the
  // last of these to reach the store.
  e.eventValues.ramp = {0, 512, start, end};
  return e;
}

// Construction ----------------------------------------------------------------------------------------

TEST_F(ParameterStore, ConstructionStoresEveryDefault) {
  const auto& defs = product.paramDefs();
  ASSERT_EQ(product.paramCount(), unsigned{kCount});
  // The values are compared bit for bit, so a default has to survive construction without any
  // rounding or change of sign.
  for (unsigned id = 0; id < kCount; ++id) EXPECT_EQ(bits(value(id)), bits(defs[id].defaultValue)) << id;
}

TEST(ParameterStoreConstruction, ComponentTypeDecidesInstrumentAndMidi) {
  struct Case {
    OSType type;
    bool instrument;
    bool midi;
  };
  // A music device is both an instrument and a MIDI receiver, while a music effect receives MIDI
  // without being an instrument. The last type stands for any other kind and must get neither.
  for (const Case c : {Case{kAudioUnitType_Effect, false, false}, Case{kAudioUnitType_MusicDevice, true, true},
                       Case{kAudioUnitType_MusicEffect, false, true}, Case{0x61756f75 /* 'auou' */, false, false}}) {
    ComponentInstanceRecord record{nullptr};
    const TestUnit u(&record, testTable(), oru::kNoParam, oru::kNoParam, c.type);
    EXPECT_EQ(u.isInstrument(), c.instrument) << std::hex << c.type;
    EXPECT_EQ(u.acceptsMIDI(), c.midi) << std::hex << c.type;
    EXPECT_EQ(u.hostInstance(), &record);
    EXPECT_EQ(u.componentDescription().componentType, c.type);
  }
}

TEST(ParameterStoreConstruction, OptionalOperationsAreNeutral) {
  ComponentInstanceRecord record{nullptr};
  TestUnit u(&record, testTable());
  // A recognisable value that has to survive the refused customProperty call, which shows that a
  // refusal leaves the caller's buffer alone.
  unsigned char probe = 0x5A;
  EXPECT_EQ(u.tailTime(), 0.0);
  EXPECT_EQ(u.latencySeconds(), 0.0);
  EXPECT_EQ(u.customPropertySize(64102), 0u);
  EXPECT_FALSE(u.customProperty(64102, &probe));
  EXPECT_EQ(probe, 0x5A);
  // The one entry is the stereo pair TestUnit passes to the base constructor.
  ASSERT_EQ(u.channelConfigs().size(), 1u);
  EXPECT_TRUE(u.presetDefs().empty());
}

// Host reads ------------------------------------------------------------------------------------------

TEST_F(ParameterStore, HostReadChecksScopeThenIdThenPointer) {
  struct Case {
    AudioUnitParameterID id;
    AudioUnitScope scope;
    bool nullOut;
    OSStatus expected;
  };
  // Several rows carry more than one fault to fix the order of the checks. The third has a bad ID
  // (11), a bad scope and a null pointer, and the scope error wins; the fifth has a bad ID and a
  // null pointer, and the ID error wins.
  for (const Case c : {Case{kRatio, kAudioUnitScope_Input, false, kAudioUnitErr_InvalidScope},
                       Case{kRatio, kAudioUnitScope_Output, true, kAudioUnitErr_InvalidScope},
                       Case{kCount + 5, 4, true, kAudioUnitErr_InvalidScope},
                       Case{kCount, kAudioUnitScope_Global, false, kAudioUnitErr_InvalidParameter},
                       Case{0xFFFFFFFF, kAudioUnitScope_Global, true, kAudioUnitErr_InvalidParameter},
                       Case{kRatio, kAudioUnitScope_Global, true, kAudio_ParamError}}) {
    float out = 123.0f;
    EXPECT_EQ(product.getParameter(c.id, c.scope, 0, c.nullOut ? nullptr : &out), c.expected)
        << c.id << " scope " << c.scope;
    // Holds for each failing row: an error return must not write through the pointer.
    EXPECT_EQ(out, 123.0f);
  }
  float out = 0.0f;
  EXPECT_EQ(product.getParameter(kRatio, kAudioUnitScope_Global, 9, &out), noErr);  // element ignored
  EXPECT_EQ(out, 2.0f);
}

// Host writes -----------------------------------------------------------------------------------------

TEST_F(ParameterStore, WriteRejectsScopeBeforeIdAndLeavesValues) {
  EXPECT_EQ(product.setParameter(kRatio, kAudioUnitScope_Input, 0, 5.0f, 0), kAudioUnitErr_InvalidScope);
  // Both the scope and the ID are wrong here, and the scope error is the one reported, the same
  // order as for reads.
  EXPECT_EQ(product.setParameter(kCount + 1, kAudioUnitScope_Output, 0, 5.0f, 0), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(product.setParameter(kCount, kAudioUnitScope_Global, 0, 5.0f, 0), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(value(kRatio), 2.0f);
  EXPECT_EQ(product.setParameter(kRatio, kAudioUnitScope_Global, 3, 5.0f, 77), noErr);  // element, offset ignored
  EXPECT_EQ(value(kRatio), 5.0f);
}

TEST_F(ParameterStore, WriteClampsToTheRowRange) {
  struct Case {
    AudioUnitParameterID id;
    float written;
    float stored;
  };
  // Values outside the range go to the nearer limit and values inside or exactly on it pass
  // unchanged. For RATIO, 25 becomes 20 and -100 becomes 1, while 7.25 stays. denorm_min is
  // positive but far below 1, so it also becomes 1.
  for (const Case c : {Case{kRatio, 25.0f, 20.0f}, Case{kRatio, -100.0f, 1.0f}, Case{kRatio, 7.25f, 7.25f},
                       Case{kRatio, 1.0f, 1.0f}, Case{kRatio, 20.0f, 20.0f},
                       Case{kRatio, std::numeric_limits<float>::max(), 20.0f},
                       Case{kRatio, std::numeric_limits<float>::lowest(), 1.0f},
                       Case{kRatio, std::numeric_limits<float>::denorm_min(), 1.0f},
                       Case{kThreshold, 0.5f, 0.0f}, Case{kThreshold, -48.5f, -48.0f},
                       Case{kThreshold, -47.99f, -47.99f}, Case{kLongName, 10.0f, 20.0f}}) {
    EXPECT_EQ(set(c.id, c.written), noErr);
    EXPECT_EQ(value(c.id), c.stored) << c.id << " <- " << c.written;
  }
}

TEST_F(ParameterStore, NonFiniteWriteStoresTheDefault) {
  const float payloadNaN = std::bit_cast<float>(0xFFC12345u);  // negative NaN with a payload
  const float signalingNaN = std::numeric_limits<float>::signaling_NaN();
  // Infinity has to be caught before the clamp: clamping alone would turn +inf into 20 for RATIO
  // and 0 for THRESHOLD, but the expected results are the defaults 2 and -20. NaN has no place in
  // an ordering, so a clamp gives no dependable answer for it.
  for (const float bad : {kNaN, -kNaN, payloadNaN, signalingNaN, kInf, -kInf}) {
    // Both rows are moved off their defaults in each round; otherwise a write that was simply
    // ignored would look the same as one that stored the default.
    ASSERT_EQ(set(kRatio, 9.0f), noErr);
    ASSERT_EQ(set(kThreshold, -3.0f), noErr);
    EXPECT_EQ(set(kRatio, bad), noErr);
    EXPECT_EQ(set(kThreshold, bad), noErr);
    EXPECT_EQ(value(kRatio), 2.0f) << bits(bad);
    EXPECT_EQ(value(kThreshold), -20.0f) << bits(bad);
  }
}

TEST(ParameterStoreDefaults, NonFiniteWriteStoresTheDefaultClamped) {
  // A row whose default lies outside its own range shows that the default goes through the clamp.
  ComponentInstanceRecord record{nullptr};
  // The range is 0 to 1 and the default is 3. Construction keeps 3, but a write of infinity takes
  // the default and then clamps it, 3 becoming 1.
  TestUnit u(&record, {{"SKEWED", 0.0f, 1.0f, 3.0f, 0, {}, false, nullptr, false, false}});
  float v = 0.0f;
  ASSERT_EQ(u.getParameter(0, kAudioUnitScope_Global, 0, &v), noErr);
  EXPECT_EQ(v, 3.0f);  // construction stores the default as it stands
  EXPECT_EQ(u.setParameter(0, kAudioUnitScope_Global, 0, kInf, 0), noErr);
  ASSERT_EQ(u.getParameter(0, kAudioUnitScope_Global, 0, &v), noErr);
  EXPECT_EQ(v, 1.0f);
}

TEST_F(ParameterStore, ReadOnlyMeterIgnoresHostWrites) {
  // The product's own store is the way to give a read-only row a value. -7.5 differs from the
  // default and from all the values written below, so any host write that got through would show.
  product.storeParamValue(kInLevel, -7.5f);
  for (const float v : {0.0f, -100.0f, 6.0f, kNaN, kInf}) {
    // A write to a read-only row still reports success; a host that automates the meter sees no
    // error, and the value just does not move.
    EXPECT_EQ(set(kInLevel, v), noErr);
    EXPECT_EQ(value(kInLevel), -7.5f);
  }
  // Meter writes by the product bypass the range like every direct write.
  product.storeParamValue(kInLevel, -90.0f);
  EXPECT_EQ(value(kInLevel), -90.0f);
}

// The lock pair ---------------------------------------------------------------------------------------

TEST_F(ParameterStore, LockedWriteIsHeldAtZeroWhileTheSwitchIsOn) {
  struct Case {
    float switchValue;
    float written;
    float stored;
  };
  // The switch counts as on from 0.5 upwards; nextafter gives the largest float below 0.5, which
  // still counts as off. While it is on, any write to OUTPUT ends as 0, even NaN or a value inside
  // the range. While it is off, the usual clamp applies, so 30 becomes 12.
  for (const Case c : {Case{1.0f, 5.0f, 0.0f}, Case{0.5f, 5.0f, 0.0f}, Case{1.0f, -12.0f, 0.0f},
                       Case{1.0f, kNaN, 0.0f}, Case{std::nextafter(0.5f, 0.0f), 5.0f, 5.0f},
                       Case{0.0f, 5.0f, 5.0f}, Case{0.0f, 30.0f, 12.0f}}) {
    // OUTPUT is put at 0 before the switch moves, so turning the switch on has nothing to change
    // and no announcement is due.
    product.storeParamValue(kOutput, 0.0f);
    ASSERT_EQ(set(kAutoGain, c.switchValue), noErr);
    EXPECT_EQ(set(kOutput, c.written), noErr);
    EXPECT_EQ(value(kOutput), c.stored) << "switch " << c.switchValue << " write " << c.written;
  }
  oru_dispatch_drain_main_queue();
  EXPECT_TRUE(listening.calls.empty());  // locked already at 0 each time the switch went on
}

TEST_F(ParameterStore, TurningTheSwitchOnZeroesTheLockedValueAndNotifiesOnceLater) {
  struct Case {
    float switchWritten;
    float lockedBefore;
    float lockedAfter;
    bool notified;
  };
  // An announcement is due only if the switch ends up on and the locked value was not already
  // zero. The written switch value is cleaned first: 7 is clamped to 1 and turns it on, while NaN
  // becomes the default 0 and leaves it off.
  for (const Case c : {Case{1.0f, 5.0f, 0.0f, true}, Case{0.5f, 5.0f, 0.0f, true},
                       Case{7.0f, -3.0f, 0.0f, true},   // clamped to 1: on
                       Case{std::nextafter(0.5f, 0.0f), 5.0f, 5.0f, false}, Case{0.0f, 5.0f, 5.0f, false},
                       Case{kNaN, 5.0f, 5.0f, false},   // default 0: off
                       Case{1.0f, 0.0f, 0.0f, false}, Case{1.0f, -0.0f, -0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << "switch " << c.switchWritten << " locked " << c.lockedBefore);
    // Direct stores skip the lock rule, so each round can start from a chosen pair of values
    // without queueing an announcement of its own.
    product.storeParamValue(kAutoGain, 0.0f);
    product.storeParamValue(kOutput, c.lockedBefore);
    listening.calls.clear();

    ASSERT_EQ(set(kAutoGain, c.switchWritten), noErr);
    // In the last row -0.0 equals zero and is therefore left as it is, sign bit included; a plain
    // == would not notice if it were rewritten as 0.0.
    EXPECT_EQ(bits(value(kOutput)), bits(c.lockedAfter));
    EXPECT_TRUE(listening.calls.empty()) << "a listener ran on the writing thread";

    oru_dispatch_drain_main_queue();
    // The second drain gives any repeated or newly posted announcement a chance to run, so the
    // count below proves there was exactly one or none.
    oru_dispatch_drain_main_queue();
    ASSERT_EQ(listening.calls.size(), c.notified ? 1u : 0u);
    if (c.notified) {
      const Heard& h = listening.calls[0];
      EXPECT_EQ(h.parameter.mAudioUnit, instance);
      EXPECT_EQ(h.parameter.mParameterID, unsigned{kOutput});
      EXPECT_EQ(h.parameter.mScope, 0u);
      EXPECT_EQ(h.parameter.mElement, 0u);
      // The locked value was already 0 when the listener ran, so a host that reads back on
      // notification gets the new value.
      EXPECT_EQ(h.storedValue, 0.0f);
    }
  }
}

TEST_F(ParameterStore, SwitchOnFromAnotherThreadIsAnnouncedOnTheDrainingThread) {
  ASSERT_EQ(set(kOutput, 4.0f), noErr);
  // Stands in for a render thread: the switch goes on through a scheduled event, and the write
  // itself must not call listeners from that thread.
  std::thread render([&] {
    const AudioUnitParameterEvent on = immediateEvent(kAutoGain, 1.0f);
    EXPECT_EQ(product.scheduleParameters(&on, 1), noErr);
  });
  // Joining first makes the other thread's writes visible here and ensures that the announcement
  // is queued before the drain.
  render.join();
  EXPECT_EQ(value(kOutput), 0.0f);
  EXPECT_TRUE(listening.calls.empty());
  oru_dispatch_drain_main_queue();
  ASSERT_EQ(listening.calls.size(), 1u);
  // The listener runs where the queue is drained, not where the switch was written.
  EXPECT_EQ(listening.calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(listening.calls[0].parameter.mParameterID, unsigned{kOutput});
}

TEST_F(ParameterStore, DirectNotificationIsDeferredAndOrdered) {
  product.notifyParameterAsync(kRatio);
  product.notifyParameterAsync(kThreshold);
  // Asking for an announcement only queues it; listeners hear nothing until the main queue runs.
  // No value has to change for it to be made.
  EXPECT_TRUE(listening.calls.empty());
  oru_dispatch_drain_main_queue();
  ASSERT_EQ(listening.calls.size(), 2u);
  EXPECT_EQ(listening.calls[0].parameter.mParameterID, unsigned{kRatio});
  EXPECT_EQ(listening.calls[1].parameter.mParameterID, unsigned{kThreshold});
}

std::vector<AudioUnitParameterID> heardIDs(const std::vector<Heard>& calls) {
  std::vector<AudioUnitParameterID> ids;
  for (const Heard& h : calls) ids.push_back(h.parameter.mParameterID);
  return ids;
}

TEST_F(ParameterStore, AnnouncementsAskedForAgainBeforeADrainAreMadeOnceInTheOrderLastAsked) {
  product.notifyParameterAsync(kRatio);
  product.notifyParameterAsync(kThreshold);
  product.notifyParameterAsync(kRatio);
  product.notifyParameterAsync(kCount);  // no such parameter: ignored
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u) << "one wake-up of the main queue for all of them";
  // RATIO was asked for first and again last, so it loses its first place and is heard once, after
  // THRESHOLD.
  EXPECT_EQ(heardIDs(listening.calls), (std::vector<AudioUnitParameterID>{kThreshold, kRatio}));
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);

  // Re-armed by the drain: the next one posts again.
  product.notifyParameterAsync(kOutput);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(heardIDs(listening.calls), (std::vector<AudioUnitParameterID>{kThreshold, kRatio, kOutput}));
  // An unknown ID on its own must not even post a wake-up, which is why the drain then finds
  // nothing to run.
  product.notifyParameterAsync(kCount);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

// A listener that asks for its parameter to be announced again the first time it hears of it.
struct AsksAgain {
  TestUnit* unit;
  int heard = 0;
  static void proc(void* userData, void*, const AudioUnitParameter* parameter, AudioUnitParameterValue) {
    auto* self = static_cast<AsksAgain*>(userData);
    // Only the first call asks again; without the counter each announcement would queue the next
    // and the drains would never come up empty.
    if (self->heard++ == 0) self->unit->notifyParameterAsync(parameter->mParameterID);
  }
};

TEST_F(ParameterStore, AnnouncementAskedForWhileItIsHeardIsMadeAtTheNextDrain) {
  AsksAgain again{&product};
  AUParameterListenerRef listener = nullptr;
  ASSERT_EQ(AUListenerCreate(&AsksAgain::proc, &again, nullptr, nullptr, 0.0f, &listener), noErr);
  // This second listener is registered for RATIO alone, next to the fixture's wildcard listener on
  // the same handle.
  const AudioUnitParameter ratio{instance, kRatio, kAudioUnitScope_Global, 0};
  ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &ratio), noErr);

  product.notifyParameterAsync(kRatio);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  // The request made inside the callback is neither lost nor served within the same drain: it
  // posts a fresh wake-up, which the next drain runs, taking the count to 2.
  EXPECT_EQ(again.heard, 1);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(again.heard, 2);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
  // The fixture's listener heard both announcements as well, the original and the repeated one.
  EXPECT_EQ(listening.calls.size(), 2u);
  // The listener holds the address of a local variable, so it has to go before that variable does.
  AUListenerDispose(listener);
}

TEST(ParameterStoreLockPair, AUnitDestroyedWithAnAnnouncementPendingIsNeverTouched) {
  // Clears leftovers from other tests, since the exact count of wake-ups is checked below.
  oru_dispatch_drain_main_queue();
  ComponentInstanceRecord record{nullptr};
  const TestUnit* watched = nullptr;  // nothing to read once the unit is gone
  Listening listening(&record, watched);
  auto unit = std::make_unique<TestUnit>(&record, testTable(), kOutput, kAutoGain);
  ASSERT_EQ(unit->setParameter(kOutput, kAudioUnitScope_Global, 0, 5.0f, 0), noErr);
  // OUTPUT stands at 5, so turning the switch on zeroes it and queues an announcement, which is
  // still pending when the unit is destroyed on the next line.
  ASSERT_EQ(unit->setParameter(kAutoGain, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
  unit.reset();
  // The wake-up still runs (the sanitizer would see it touch the freed unit) and announces nothing.
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_TRUE(listening.calls.empty());
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

TEST(ParameterStoreLockPair, AbsentOrOutOfRangePairChangesNothing) {
  struct Case {
    AudioUnitParameterID locked;
    AudioUnitParameterID lockSwitch;
  };
  // Either half of the pair may be missing or point past the table (kCount is the first invalid
  // ID), and in each case the whole rule has to stay off.
  for (const Case c : {Case{oru::kNoParam, oru::kNoParam}, Case{kOutput, kCount}, Case{kCount, kAutoGain},
                       Case{kOutput, oru::kNoParam}}) {
    SCOPED_TRACE(testing::Message() << "pair " << c.locked << "/" << c.lockSwitch);
    ComponentInstanceRecord record{nullptr};
    TestUnit u(&record, testTable(), c.locked, c.lockSwitch);
    const TestUnit* unit = &u;
    Listening listening(&record, unit);
    float v = 0.0f;
    EXPECT_EQ(u.setParameter(kOutput, 0, 0, 5.0f, 0), noErr);
    EXPECT_EQ(u.setParameter(kAutoGain, 0, 0, 1.0f, 0), noErr);
    // With a working pair this write would end as 0, because the switch is already on. Reading
    // back 6 shows that the write was not held.
    EXPECT_EQ(u.setParameter(kOutput, 0, 0, 6.0f, 0), noErr);
    ASSERT_EQ(u.getParameter(kOutput, 0, 0, &v), noErr);
    EXPECT_EQ(v, 6.0f);
    EXPECT_FALSE(u.enforceLock());
    oru_dispatch_drain_main_queue();
    EXPECT_TRUE(listening.calls.empty());
    unit = nullptr;
  }
}

// enforceLock applies the rule to values that are already stored and returns whether it changed
// anything. Telling listeners is left to the caller, unlike a host write of the switch.
TEST_F(ParameterStore, EnforceLockZeroesWithoutNotifying) {
  struct Case {
    float switchValue;
    float locked;
    bool changed;
    float lockedAfter;
  };
  // The same threshold and zero test as for host writes: 0.5 locks, the float just below it does
  // not, and a locked 0.0 or -0.0 counts as unchanged and keeps its sign.
  for (const Case c : {Case{1.0f, 5.0f, true, 0.0f}, Case{0.5f, -3.0f, true, 0.0f}, Case{0.0f, 5.0f, false, 5.0f},
                       Case{std::nextafter(0.5f, 0.0f), 5.0f, false, 5.0f}, Case{1.0f, 0.0f, false, 0.0f},
                       Case{1.0f, -0.0f, false, -0.0f}}) {
    product.storeParamValue(kAutoGain, c.switchValue);
    product.storeParamValue(kOutput, c.locked);
    EXPECT_EQ(product.enforceLock(), c.changed) << c.switchValue << " " << c.locked;
    EXPECT_EQ(bits(value(kOutput)), bits(c.lockedAfter));
  }
  oru_dispatch_drain_main_queue();
  EXPECT_TRUE(listening.calls.empty());
}

TEST(ParameterStoreLockPair, EnforceLockDoesNotClamp) {
  // Locking RATIO (range 1 to 20) shows that the rule writes 0 as it stands.
  ComponentInstanceRecord record{nullptr};
  TestUnit u(&record, testTable(), kRatio, kAutoGain);
  u.storeParamValue(kAutoGain, 1.0f);
  EXPECT_TRUE(u.enforceLock());
  // The 0 lies below the row's minimum of 1, so the stored value is outside its range until the
  // next host write.
  EXPECT_EQ(u.paramValue(kRatio), 0.0f);
  EXPECT_FALSE(u.enforceLock());
  // A host write goes through the clamp after the rule.
  EXPECT_EQ(u.setParameter(kRatio, 0, 0, 8.0f, 0), noErr);
  // The held write becomes 0 first and is then clamped to the row's minimum, so 8 ends as 1, not
  // 0. Swapping the two steps would give a different result.
  EXPECT_EQ(u.paramValue(kRatio), 1.0f);
}

// Scheduled writes ------------------------------------------------------------------------------------

TEST_F(ParameterStore, ScheduledEventsApplyTheirFinalValue) {
  // Each ramp goes straight to its end value, so RATIO ends at 8 and LONG NAME's 900 is clamped to
  // 500. The NaN leaves AUTO GAIN at its default of off, so the lock does not pull OUTPUT away
  // from -4.
  const AudioUnitParameterEvent events[] = {
      rampEvent(kRatio, 2.0f, 8.0f),
      immediateEvent(kThreshold, -6.0f),
      rampEvent(kLongName, 100.0f, 900.0f),        // clamped like a host write
      rampEvent(kOutput, 1.0f, -4.0f, 0),          // any type but immediate is a ramp
      rampEvent(kInLevel, 0.0f, 0.0f),             // read-only: ignored, the list goes on
      immediateEvent(kAutoGain, kNaN),             // default
  };
  EXPECT_EQ(product.scheduleParameters(events, std::size(events)), noErr);
  EXPECT_EQ(value(kRatio), 8.0f);
  EXPECT_EQ(value(kThreshold), -6.0f);
  EXPECT_EQ(value(kLongName), 500.0f);
  EXPECT_EQ(value(kOutput), -4.0f);
  EXPECT_EQ(value(kInLevel), -60.0f);
  EXPECT_EQ(value(kAutoGain), 0.0f);
}

TEST_F(ParameterStore, ScheduledListStopsAtTheFirstFailure) {
  struct Case {
    AudioUnitParameterEvent second;
    OSStatus expected;
  };
  AudioUnitParameterEvent badId = immediateEvent(kCount, 1.0f);
  for (const Case c : {Case{immediateEvent(kThreshold, -1.0f, kAudioUnitScope_Input), kAudioUnitErr_InvalidScope},
                       Case{badId, kAudioUnitErr_InvalidParameter}}) {
    // Puts RATIO back so that the first event has something to change in each round.
    product.storeParamValue(kRatio, 2.0f);
    const AudioUnitParameterEvent events[] = {immediateEvent(kRatio, 4.0f), c.second,
                                              immediateEvent(kThreshold, -10.0f)};
    EXPECT_EQ(product.scheduleParameters(events, 3), c.expected);
    // Events before the failing one stay applied; there is no rollback. The third event is not
    // reached, so THRESHOLD keeps its default of -20.
    EXPECT_EQ(value(kRatio), 4.0f);
    EXPECT_EQ(value(kThreshold), -20.0f);
  }
}

TEST_F(ParameterStore, EmptyScheduledListSucceeds) {
  // A valid event passed with a count of 0, to show that the count decides and the pointer is not
  // read. A null pointer is accepted with a count of 0 too.
  const AudioUnitParameterEvent unused = immediateEvent(kRatio, 9.0f);
  EXPECT_EQ(product.scheduleParameters(nullptr, 0), noErr);
  EXPECT_EQ(product.scheduleParameters(&unused, 0), noErr);
  EXPECT_EQ(value(kRatio), 2.0f);
}

TEST_F(ParameterStore, ScheduledLockSwitchPullsTheLockedValueDown) {
  // OUTPUT goes to 6, the switch pulls it to 0 and queues one announcement, and the ramp's end
  // value of 3 is then held at 0. That last write changes nothing, so no second announcement
  // follows.
  const AudioUnitParameterEvent events[] = {immediateEvent(kOutput, 6.0f), immediateEvent(kAutoGain, 1.0f),
                                            rampEvent(kOutput, 0.0f, 3.0f)};
  EXPECT_EQ(product.scheduleParameters(events, 3), noErr);
  EXPECT_EQ(value(kOutput), 0.0f);
  oru_dispatch_drain_main_queue();
  EXPECT_EQ(listening.calls.size(), 1u);
}

// Descriptions ----------------------------------------------------------------------------------------

AudioUnitParameterInfo garbageInfo() {
  // Filled with a non-zero pattern so that any field fillParamInfo forgets to write, including the
  // unused tail of the name, fails its check instead of passing as zero.
  AudioUnitParameterInfo info;
  std::memset(&info, 0xAB, sizeof info);
  return info;
}

TEST_F(ParameterStore, ParameterInfoDescribesEachRow) {
  struct Case {
    AudioUnitParameterID id;
    AudioUnitParameterOptions flags;
  };
  // AUTO GAIN, the row with value strings, has the extra bit 0x10000000. The read-only IN LEVEL
  // lacks 0x80000000 and has 0x00008000 added.
  for (const Case c : {Case{kThreshold, 0xC8000000u}, Case{kRatio, 0xC8000000u}, Case{kOutput, 0xC8000000u},
                       Case{kAutoGain, 0xD8000000u}, Case{kInLevel, 0x48008000u}, Case{kLongName, 0xC8000000u}}) {
    const ParamDef& def = product.paramDefs()[c.id];
    AudioUnitParameterInfo info = garbageInfo();
    product.fillParamInfo(c.id, info);
    EXPECT_EQ(info.flags, c.flags) << c.id;
    EXPECT_EQ(info.unit, def.unit);
    EXPECT_EQ(info.minValue, def.minValue);
    EXPECT_EQ(info.maxValue, def.maxValue);
    EXPECT_EQ(info.defaultValue, def.defaultValue);
    EXPECT_EQ(info.clumpID, 0u);
    EXPECT_EQ(cString(info.cfNameString), def.name);
    if (c.id == kLongName) {
      EXPECT_EQ(cString(info.unitName), "\xC2\xB5s");
    } else {
      EXPECT_EQ(info.unitName, nullptr);
    }
    // The length search is bounded by the field, so a name without a terminator cannot send the
    // test past the end of the array.
    const std::string shortName(info.name, strnlen(info.name, sizeof info.name));
    EXPECT_EQ(shortName, std::string(def.name).substr(0, 51));
    // The whole tail has to be zero, not just one terminator: for the nine letters of THRESHOLD
    // that is bytes 9 to 51.
    for (std::size_t i = shortName.size(); i < sizeof info.name; ++i) EXPECT_EQ(info.name[i], 0) << i;
  }
}

TEST(ParameterStoreInfo, NameTextIsCutTo51Bytes) {
  // One name below the limit, one exactly on it and one above: 50 and 51 bytes come through whole,
  // and 52 loses its last byte.
  const std::string n50(50, 'a'), n51(51, 'b'), n52(52, 'c');
  std::vector<ParamDef> rows;
  for (const std::string* n : {&n50, &n51, &n52}) {
    rows.push_back({n->c_str(), 0.0f, 1.0f, 0.0f, 0, {}, false, nullptr, false, false});
  }
  rows.push_back({kLongNameText, 0.0f, 1.0f, 0.0f, 0, {}, false, nullptr, false, false});
  ComponentInstanceRecord record{nullptr};
  const TestUnit u(&record, std::move(rows));
  for (unsigned id = 0; id < 4; ++id) {
    const std::string full = u.paramDefs()[id].name;
    AudioUnitParameterInfo info = garbageInfo();
    u.fillParamInfo(id, info);
    EXPECT_EQ(info.name[51], 0);
    EXPECT_EQ(std::string(info.name), full.substr(0, 51)) << full.size();
    EXPECT_EQ(cString(info.cfNameString), full);  // the string keeps the whole name
  }
}

TEST_F(ParameterStore, ParameterInfoLendsTheInstanceStrings) {
  AudioUnitParameterInfo first = garbageInfo();
  product.fillParamInfo(kLongName, first);
  ASSERT_NE(first.cfNameString, nullptr);
  ASSERT_NE(first.unitName, nullptr);
  // The counts are taken after the first call and compared after three more, so a fill that
  // retained the strings each time would show as a growing count.
  const CFIndex nameCount = CFGetRetainCount(first.cfNameString);
  const CFIndex unitCount = CFGetRetainCount(first.unitName);
  // With this flag clear the host must not release the name. The instance keeps ownership, and the
  // same pointers come back on each call.
  EXPECT_EQ(first.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
  for (int i = 0; i < 3; ++i) {
    AudioUnitParameterInfo again = garbageInfo();
    product.fillParamInfo(kLongName, again);
    EXPECT_EQ(again.cfNameString, first.cfNameString);
    EXPECT_EQ(again.unitName, first.unitName);
  }
  EXPECT_EQ(CFGetRetainCount(first.cfNameString), nameCount);
  EXPECT_EQ(CFGetRetainCount(first.unitName), unitCount);
}

// AUTO GAIN does have value strings, yet its description does not say so through this flag;
// copyValueStrings is where they are found.
TEST(ParameterStoreInfo, ValueStringsFlagIsNeverSet) {
  ComponentInstanceRecord record{nullptr};
  const TestUnit u(&record, testTable(), kOutput, kAutoGain);
  for (unsigned id = 0; id < u.paramCount(); ++id) {
    AudioUnitParameterInfo info = garbageInfo();
    u.fillParamInfo(id, info);
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_ValuesHaveStrings, 0u) << id;
    EXPECT_EQ(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u) << id;
  }
}

TEST_F(ParameterStore, ParameterListHoldsEveryIdWithoutHiddenRows) {
  const std::vector<AudioUnitParameterID> expected = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(product.parameterList(), expected);
}

TEST(ParameterStoreList, HiddenRowsAreLeftOutButStayAddressable) {
  std::vector<ParamDef> rows = testTable();
  // Hides the first, a middle and the last row, which leaves IDs 1, 2 and 4. The remaining rows
  // keep their IDs instead of being renumbered.
  rows[0].hidden = true;
  rows[kAutoGain].hidden = true;
  rows[kLongName].hidden = true;
  ComponentInstanceRecord record{nullptr};
  TestUnit u(&record, std::move(rows));
  const std::vector<AudioUnitParameterID> expected = {kRatio, kOutput, kInLevel};
  EXPECT_EQ(u.parameterList(), expected);
  float v = 0.0f;
  // Hiding affects only the list: the row still takes writes by its old ID, and 440 lies inside
  // its range of 20 to 500.
  EXPECT_EQ(u.setParameter(kLongName, 0, 0, 440.0f, 0), noErr);
  EXPECT_EQ(u.getParameter(kLongName, 0, 0, &v), noErr);
  EXPECT_EQ(v, 440.0f);
}

TEST_F(ParameterStore, ValueStringsAreANewArrayOfNewStrings) {
  CFArrayRef strings = product.copyValueStrings(kAutoGain);
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(CFGetTypeID(strings), CFArrayGetTypeID());
  // The caller receives the only reference and has to release the array, in line with the Core
  // Foundation naming rule for Copy functions.
  EXPECT_EQ(CFGetRetainCount(strings), 1);
  ASSERT_EQ(CFArrayGetCount(strings), 2);
  const auto* off = static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0));
  const auto* on = static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1));
  EXPECT_EQ(CFGetTypeID(off), CFStringGetTypeID());
  EXPECT_EQ(cString(off), "Off");
  EXPECT_EQ(cString(on), "On");
  EXPECT_EQ(CFGetRetainCount(on), 1);  // held by the array alone

  CFArrayRef second = product.copyValueStrings(kAutoGain);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, strings);
  // The elements are new as well, not just the array around them, so two callers share nothing.
  EXPECT_NE(CFArrayGetValueAtIndex(second, 1), on);
  CFRelease(second);

  // The array owns its elements: releasing it drops exactly its reference.
  CFRetain(on);
  CFRelease(strings);
  EXPECT_EQ(CFGetRetainCount(on), 1);
  CFRelease(on);
}

TEST_F(ParameterStore, ValueStringsAreNullWithoutStringsOrForUnknownIds) {
  // Covers an ordinary row and a read-only row, both without strings, the first ID past the table
  // and the largest possible ID. All give null, so a caller cannot tell an unknown ID from a row
  // without strings.
  for (const AudioUnitParameterID id : {AudioUnitParameterID{kRatio}, AudioUnitParameterID{kInLevel},
                                        AudioUnitParameterID{kCount}, AudioUnitParameterID{0xFFFFFFFF}}) {
    EXPECT_EQ(product.copyValueStrings(id), nullptr) << id;
  }
}

}  // namespace
