// The host-side Audio Unit calls reach the component through its selector lookup, each with its own
// selector, the plug-in interface as self and its arguments in order, pass the method's status back, and
// fail cleanly when there is nothing to reach.
#include "FakeUnit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace {

using oru::test::FakeUnit;
using Words = std::vector<std::uint64_t>;

// Every argument as one comparable word: pointers by address, floats by their bits.
template <typename T>
std::uint64_t word(T value) {
  // The branches must be chosen at compile time: a reinterpret_cast from a pointer does not
  // compile for a float, and the discarded branches are not instantiated. Function pointers count
  // as pointers here, so callbacks are compared by address too.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, Float32>) {
    // A numeric cast would drop the fraction, and a negative value has no defined result as
    // unsigned. The bits keep every float distinct: -2.5f becomes 0xC0200000.
    return std::bit_cast<std::uint32_t>(value);
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

// A unit whose lookup serves every selector with a method that records the selector and its arguments
// and returns -1000 - selector, so that the status seen by the host shows which method ran.
class RecordingUnit {
 public:
  // The record points at plugIn.interface and the owner field points back at this object. Both
  // addresses are inside or of this very instance, so it cannot be copied.
  RecordingUnit() : plugIn{{nullptr, nullptr, lookup, nullptr}, this}, record{&plugIn.interface} {}
  RecordingUnit(const RecordingUnit&) = delete;
  RecordingUnit& operator=(const RecordingUnit&) = delete;

  AudioUnit unit() { return &record; }
  // The address each method must receive as its first argument: the interface, not the instance
  // record that unit() returns.
  void* self() { return &plugIn.interface; }

  // Stays 0 until a method runs. No recorder uses 0, so a test can tell from it that a call never
  // reached the component.
  SInt16 selector = 0;
  Words args;  // self first

 private:
  // The interface has to remain the first member. The recorder casts the self pointer, which is
  // the interface's address, straight to PlugIn to find the owner.
  struct PlugIn {
    AudioComponentPlugInInterface interface;
    RecordingUnit* owner;
  };

  // Declared without a body: a method type that does not return OSStatus or take a void pointer
  // first matches no specialization and fails to compile.
  template <SInt16 Selector, typename Proc>
  struct Recorder;
  // Instantiated with the selector's published method type, so the recorder has exactly that signature.
  template <SInt16 Selector, typename... Args>
  struct Recorder<Selector, OSStatus (*)(void*, Args...)> {
    static OSStatus method(void* self, Args... args) {
      RecordingUnit& unit = *reinterpret_cast<PlugIn*>(self)->owner;
      unit.selector = Selector;
      // The braces keep the arguments in call order after self, so swapped arguments show up as a
      // difference in the list.
      unit.args = {word(self), word(args)...};
      // Selector 4 returns -1004 and selector 257 returns -1257, which cannot be mistaken for
      // noErr or for kAudio_ParamError.
      return -1000 - Selector;
    }
    // The signature is lost in this cast. The caller has to cast back to the same method type
    // before calling, which is why the recorder is built from that type.
    static AudioComponentMethod entry() { return reinterpret_cast<AudioComponentMethod>(&method); }
  };

  // Each case pairs a selector constant with a literal number. The recorder reports the literal
  // and the call table expects the same one, so a host call that looks up a wrong constant is
  // noticed by its number. Any other selector gets null, meaning no such method.
  static AudioComponentMethod lookup(SInt16 selector) {
    switch (selector) {
      case kAudioUnitInitializeSelect: return Recorder<1, AudioUnitInitializeProc>::entry();
      case kAudioUnitUninitializeSelect: return Recorder<2, AudioUnitUninitializeProc>::entry();
      case kAudioUnitGetPropertyInfoSelect: return Recorder<3, AudioUnitGetPropertyInfoProc>::entry();
      case kAudioUnitGetPropertySelect: return Recorder<4, AudioUnitGetPropertyProc>::entry();
      case kAudioUnitSetPropertySelect: return Recorder<5, AudioUnitSetPropertyProc>::entry();
      case kAudioUnitGetParameterSelect: return Recorder<6, AudioUnitGetParameterProc>::entry();
      case kAudioUnitSetParameterSelect: return Recorder<7, AudioUnitSetParameterProc>::entry();
      case kAudioUnitResetSelect: return Recorder<9, AudioUnitResetProc>::entry();
      case kAudioUnitAddPropertyListenerSelect: return Recorder<10, AudioUnitAddPropertyListenerProc>::entry();
      case kAudioUnitRemovePropertyListenerSelect:
        return Recorder<11, AudioUnitRemovePropertyListenerProc>::entry();
      case kAudioUnitRenderSelect: return Recorder<14, AudioUnitRenderProc>::entry();
      case kAudioUnitAddRenderNotifySelect: return Recorder<15, AudioUnitAddRenderNotifyProc>::entry();
      case kAudioUnitRemoveRenderNotifySelect: return Recorder<16, AudioUnitRemoveRenderNotifyProc>::entry();
      case kAudioUnitScheduleParametersSelect: return Recorder<17, AudioUnitScheduleParametersProc>::entry();
      case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return Recorder<18, AudioUnitRemovePropertyListenerWithUserDataProc>::entry();
      case kMusicDeviceMIDIEventSelect: return Recorder<257, MusicDeviceMIDIEventProc>::entry();
      case kMusicDeviceSysExSelect: return Recorder<258, MusicDeviceSysExProc>::entry();
      default: return nullptr;
    }
  }

  PlugIn plugIn;
  ComponentInstanceRecord record;
};

// Neither callback is ever invoked here; the recorders only note their addresses.
void propertyListener(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}
OSStatus renderNotify(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
  return noErr;
}

// One call of every host call with distinct arguments, and what its method must receive after self.
struct Call {
  const char* name;
  // Takes the unit as an argument, so the same table can be run against a recording unit and
  // against units that cannot answer.
  std::function<OSStatus(AudioUnit)> call;
  SInt16 selector;
  // Self is left out because it differs for each unit; the test puts it in front.
  Words args;
};

// The objects the calls point at; only their addresses matter.
struct Targets {
  UInt32 size = 0;
  Boolean writable = 0;
  char data[8] = {};
  AudioUnitParameterValue value = 0;
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp timeStamp{};
  AudioBufferList buffers{};
  AudioUnitParameterEvent events[3]{};
  UInt8 sysEx[4] = {0xF0, 1, 2, 0xF7};
  int userData = 0;
};

// The calls keep a reference to the targets, and the expected words hold their addresses. The
// caller must keep the same Targets object alive until the last call has been made.
std::vector<Call> everyCall(Targets& t) {
  const auto w = [](auto v) { return word(v); };
  // Static, so the lambdas refer to it directly instead of capturing it. As a plain local it would
  // be gone once this function returns, before any call is made.
  static const AudioUnitPropertyListenerProc listener = &propertyListener;
  static const AURenderCallback notify = &renderNotify;
  // Each entry reads: name, call, selector, expected arguments. A null pointer is expected as 0.
  // The entries without data or outputs pin down that those nulls are passed on to the method and
  // not refused by the host call.
  return {
      {"Initialize", [](AudioUnit u) { return AudioUnitInitialize(u); }, 1, {}},
      {"Uninitialize", [](AudioUnit u) { return AudioUnitUninitialize(u); }, 2, {}},
      {"GetPropertyInfo", [&](AudioUnit u) { return AudioUnitGetPropertyInfo(u, 14, 2, 3, &t.size, &t.writable); },
       3, {14, 2, 3, w(&t.size), w(&t.writable)}},
      {"GetPropertyInfo without outputs", [](AudioUnit u) { return AudioUnitGetPropertyInfo(u, 8, 1, 0, nullptr, nullptr); },
       3, {8, 1, 0, 0, 0}},
      {"GetProperty", [&](AudioUnit u) { return AudioUnitGetProperty(u, 64000, 0, 5, t.data, &t.size); },
       4, {64000, 0, 5, w(t.data), w(&t.size)}},
      {"GetProperty without data", [&](AudioUnit u) { return AudioUnitGetProperty(u, 12, 0, 0, nullptr, &t.size); },
       4, {12, 0, 0, 0, w(&t.size)}},
      {"SetProperty", [&](AudioUnit u) { return AudioUnitSetProperty(u, 21, 1, 2, t.data, 4); },
       5, {21, 1, 2, w(t.data), 4}},
      {"SetProperty without data", [](AudioUnit u) { return AudioUnitSetProperty(u, 23, 1, 0, nullptr, 0); },
       5, {23, 1, 0, 0, 0}},
      {"GetParameter", [&](AudioUnit u) { return AudioUnitGetParameter(u, 5, 0, 1, &t.value); },
       6, {5, 0, 1, w(&t.value)}},
      {"SetParameter", [](AudioUnit u) { return AudioUnitSetParameter(u, 5, 0, 1, -2.5f, 64); },
       7, {5, 0, 1, w(-2.5f), 64}},
      {"Reset", [](AudioUnit u) { return AudioUnitReset(u, 1, 2); }, 9, {1, 2}},
      {"AddPropertyListener", [&](AudioUnit u) { return AudioUnitAddPropertyListener(u, 8, listener, &t.userData); },
       10, {8, w(listener), w(&t.userData)}},
      {"RemovePropertyListener", [&](AudioUnit u) { return AudioUnitRemovePropertyListener(u, 8, listener); },
       11, {8, w(listener)}},
      {"Render", [&](AudioUnit u) { return AudioUnitRender(u, &t.flags, &t.timeStamp, 1, 512, &t.buffers); },
       14, {w(&t.flags), w(&t.timeStamp), 1, 512, w(&t.buffers)}},
      {"AddRenderNotify", [&](AudioUnit u) { return AudioUnitAddRenderNotify(u, notify, &t.userData); },
       15, {w(notify), w(&t.userData)}},
      {"RemoveRenderNotify", [&](AudioUnit u) { return AudioUnitRemoveRenderNotify(u, notify, &t.userData); },
       16, {w(notify), w(&t.userData)}},
      {"ScheduleParameters", [&](AudioUnit u) { return AudioUnitScheduleParameters(u, t.events, 3); },
       17, {w(t.events), 3}},
      {"RemovePropertyListenerWithUserData",
       [&](AudioUnit u) { return AudioUnitRemovePropertyListenerWithUserData(u, 8, listener, &t.userData); },
       18, {8, w(listener), w(&t.userData)}},
      {"MIDIEvent", [](AudioUnit u) { return MusicDeviceMIDIEvent(u, 0x90, 60, 100, 17); },
       257, {0x90, 60, 100, 17}},
      {"SysEx", [&](AudioUnit u) { return MusicDeviceSysEx(u, t.sysEx, 4); }, 258, {w(t.sysEx), 4}},
  };
}

TEST(HostCalls, EachCallReachesItsSelectorWithItsArgumentsAndReturnsTheMethodsStatus) {
  Targets targets;
  for (const Call& c : everyCall(targets)) {
    SCOPED_TRACE(c.name);
    // A new unit for each call, so a selector or argument list left by an earlier call cannot
    // satisfy the checks.
    RecordingUnit unit;
    EXPECT_EQ(c.call(unit.unit()), -1000 - c.selector);
    EXPECT_EQ(unit.selector, c.selector);
    // For Reset this gives self, 1, 2. Comparing the whole list also catches a missing or an extra
    // argument.
    Words expected{word(unit.self())};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(unit.args, expected);
  }
}

TEST(HostCalls, UnitWithoutInterfaceOrMethodFailsEveryCall) {
  Targets targets;
  // The four units fail one step further along each time: no unit at all, a record without an
  // interface, an interface without a lookup, and a lookup that finds nothing. Only the last has
  // something to ask, so it alone gives badComponentSelector.
  ComponentInstanceRecord closed{nullptr};
  AudioComponentPlugInInterface noLookup{nullptr, nullptr, nullptr, nullptr};
  ComponentInstanceRecord withoutLookup{&noLookup};
  AudioComponentPlugInInterface empty{nullptr, nullptr, [](SInt16) -> AudioComponentMethod { return nullptr; },
                                      nullptr};
  ComponentInstanceRecord withoutMethods{&empty};
  for (const Call& c : everyCall(targets)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(nullptr), kAudio_ParamError);
    EXPECT_EQ(c.call(&closed), kAudio_ParamError);
    EXPECT_EQ(c.call(&withoutLookup), kAudio_ParamError);
    EXPECT_EQ(c.call(&withoutMethods), badComponentSelector);
  }
}

TEST(HostCalls, RequiredOutputPointersAreCheckedBeforeTheCall) {
  RecordingUnit unit;
  // Left unset on purpose: only its address is passed, and no method here writes to it.
  char data[4];
  AudioUnitParameterValue value = 0;
  EXPECT_EQ(AudioUnitGetProperty(unit.unit(), 12, 0, 0, data, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioUnitGetParameter(unit.unit(), 0, 0, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(unit.selector, 0);  // neither reached the component
  // The same call with a place for the result goes through and returns -1006, so it was the null
  // pointer that stopped the one above.
  EXPECT_EQ(AudioUnitGetParameter(unit.unit(), 0, 0, 0, &value), -1000 - kAudioUnitGetParameterSelect);
}

TEST(HostCalls, ParameterCallsDispatchThroughTheLookup) {
  FakeUnit fake;
  AudioUnitParameterValue value = 0;
  ASSERT_EQ(AudioUnitGetParameter(fake.unit(), 3, kAudioUnitScope_Global, 0, &value), noErr);
  // FakeUnit starts parameter 3 at 10 * 3 + 0.5.
  EXPECT_EQ(value, 30.5f);

  // Element 7 and offset 128 do not affect where the value goes: the fake stores by parameter ID
  // alone, so reading element 0 below returns it.
  ASSERT_EQ(AudioUnitSetParameter(fake.unit(), 3, kAudioUnitScope_Global, 7, -6.25f, 128), noErr);
  EXPECT_EQ(fake.lastSelf, fake.interface());
  ASSERT_EQ(AudioUnitGetParameter(fake.unit(), 3, kAudioUnitScope_Global, 0, &value), noErr);
  EXPECT_EQ(value, -6.25f);

  // The fake holds 8 parameters, so its own range check refuses 99, and that status must come back
  // unchanged.
  EXPECT_EQ(AudioUnitGetParameter(fake.unit(), 99, kAudioUnitScope_Global, 0, &value),
            kAudioUnitErr_InvalidParameter);
  FakeUnit readOnly(false);  // its lookup has no method for selector 7
  EXPECT_EQ(AudioUnitSetParameter(readOnly.unit(), 1, 0, 0, 1, 0), badComponentSelector);
  // Still the starting value, 10 * 1 + 0.5: the refused call wrote nothing.
  EXPECT_EQ(readOnly.values[1], 10.5f);
}

}  // namespace
