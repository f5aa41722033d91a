// Event listeners: which registrations an event reaches (type, unit, parameter or property, AnyParameter),
// value changes shared with parameter listeners, the sender's exclusions, disposal inside a call, and
// the refusals.
#include "FakeUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using oru::test::FakeUnit;

// Works as a wildcard in the parameter ID field. The tests below use it on both sides: registered
// with Any, a listener hears parameter 3, and a notification for Any reaches a listener registered
// for parameter 2. It does not widen the unit.
constexpr AudioUnitParameterID kAny = kAUParameterListener_AnyParameter;
constexpr AudioUnitEventType kValue = kAudioUnitEvent_ParameterValueChange;
constexpr AudioUnitEventType kBegin = kAudioUnitEvent_BeginParameterChangeGesture;
constexpr AudioUnitEventType kEnd = kAudioUnitEvent_EndParameterChangeGesture;
constexpr AudioUnitEventType kProperty = kAudioUnitEvent_PropertyChange;

// The type is a separate argument so that one address can be sent as a begin, an end or a value
// change. The argument is a union: types passed here must be ones that read mParameter, and
// property changes go through propertyEvent.
AudioUnitEvent parameterEvent(AudioUnitEventType type, const AudioUnitParameter& parameter) {
  AudioUnitEvent event{};
  event.mEventType = type;
  event.mArgument.mParameter = parameter;
  return event;
}

// Scope and element default to 0, so a case that varies only the ID or the unit can leave them
// out.
AudioUnitEvent propertyEvent(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope = 0,
                             AudioUnitElement element = 0) {
  AudioUnitEvent event{};
  event.mEventType = kProperty;
  event.mArgument.mProperty = {unit, id, scope, element};
  return event;
}

// One call as the listener received it. The event is held by value, because the callback gets only
// a pointer to it; the object pointer is kept for comparison and not followed.
struct Heard {
  void* object;
  AudioUnitEvent event;
  UInt64 hostTime;
  AudioUnitParameterValue value;
};

// One event listener with a log of its calls and an optional action run inside each call.
class EventListener {
 public:
  // The address of this object is handed over as user data, so it must not move while the listener
  // is open; that is why copying is deleted below. No run loop is given, and the tests read the
  // log right after notifying, so they rely on the calls being finished when the notification
  // returns.
  EventListener() { EXPECT_EQ(AUEventListenerCreate(proc, this, nullptr, nullptr, 0.1f, 0.01f, &ref), noErr); }
  ~EventListener() {
    // A listener closed through dispose() has a null ref by now, so it is not disposed a second
    // time.
    if (ref) AUListenerDispose(ref);
  }
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  // The object is part of what identifies a registration: removal needs the same pointer, and a
  // notification naming it as the sending object skips it.
  void add(const AudioUnitEvent& event, void* object = nullptr) {
    EXPECT_EQ(AUEventListenerAddEventType(ref, object, &event), noErr);
  }
  // The exchange is evaluated before the dispose call starts, so ref is already null while
  // disposal runs and the destructor has nothing left to close.
  OSStatus dispose() { return AUListenerDispose(std::exchange(ref, nullptr)); }

  AUEventListenerRef ref = nullptr;
  std::vector<Heard> heard;
  std::function<void()> onCall;

 private:
  static void proc(void* userData, void* object, const AudioUnitEvent* event, UInt64 hostTime,
                   AudioUnitParameterValue value) {
    auto* self = static_cast<EventListener*>(userData);
    // The log entry comes before the action, so a call whose action disposes its own listener is
    // still counted.
    self->heard.push_back({object, *event, hostTime, value});
    if (self->onCall) self->onCall();
  }
};

// With both defaults nobody is excluded. The sender goes first in the library call but comes after
// the event here, since few tests need it.
OSStatus notify(const AudioUnitEvent& event, AUEventListenerRef sender = nullptr, void* sendingObject = nullptr) {
  return AUEventListenerNotify(sender, sendingObject, &event);
}

TEST(EventListeners, GesturesReachListenersOfThatTypeUnitAndParameter) {
  FakeUnit fake;
  FakeUnit other;
  int view = 0;
  // One begin event for parameter 3 must reach begin3 and beginAny. The other two each differ from
  // it in one point: end3 in the type, otherUnit in the unit.
  EventListener begin3, end3, beginAny, otherUnit;
  begin3.add(parameterEvent(kBegin, fake.address(3)), &view);
  end3.add(parameterEvent(kEnd, fake.address(3)));
  beginAny.add(parameterEvent(kBegin, fake.address(kAny)));
  otherUnit.add(parameterEvent(kBegin, other.address(3)));

  EXPECT_EQ(notify(parameterEvent(kBegin, fake.address(3))), noErr);
  ASSERT_EQ(begin3.heard.size(), 1u);
  EXPECT_EQ(begin3.heard[0].object, &view);
  EXPECT_EQ(begin3.heard[0].event.mEventType, kBegin);
  EXPECT_EQ(begin3.heard[0].event.mArgument.mParameter.mAudioUnit, fake.unit());
  EXPECT_EQ(begin3.heard[0].event.mArgument.mParameter.mParameterID, 3u);
  EXPECT_EQ(begin3.heard[0].value, 0.0f);  // only value changes carry a value
  EXPECT_GT(begin3.heard[0].hostTime, 0u);
  ASSERT_EQ(beginAny.heard.size(), 1u);
  EXPECT_EQ(beginAny.heard[0].event.mArgument.mParameter.mParameterID, 3u);  // which parameter, not Any
  EXPECT_TRUE(end3.heard.empty());
  EXPECT_TRUE(otherUnit.heard.empty());
  EXPECT_EQ(fake.reads, 0);  // gestures do not read the unit

  notify(parameterEvent(kEnd, fake.address(3)));
  ASSERT_EQ(end3.heard.size(), 1u);
  EXPECT_EQ(end3.heard[0].event.mEventType, kEnd);
  // Equal times are accepted, as two notifications this close may read the same clock value.
  EXPECT_GE(end3.heard[0].hostTime, begin3.heard[0].hostTime);
  // The counts stay at 1 from the first notification, so the end gesture reached neither begin
  // listener, not even the one registered for any parameter.
  EXPECT_EQ(begin3.heard.size(), 1u);
  EXPECT_EQ(beginAny.heard.size(), 1u);
}

TEST(EventListeners, MatchingFollowsTypeAndArgument) {
  FakeUnit fake;
  FakeUnit other;
  struct Case {
    const char* name;
    AudioUnitEvent registered;
    AudioUnitEvent notified;
    bool heard;
  };
  // Each refused case changes one part of the address or the type. In the last one the unit and
  // the number 2 agree on both sides, so only the type keeps a property apart from a parameter.
  const Case cases[] = {
      {"same gesture", parameterEvent(kBegin, fake.address(2)), parameterEvent(kBegin, fake.address(2)), true},
      {"other type", parameterEvent(kBegin, fake.address(2)), parameterEvent(kValue, fake.address(2)), false},
      {"other ID", parameterEvent(kEnd, fake.address(2)), parameterEvent(kEnd, fake.address(4)), false},
      {"other scope", parameterEvent(kEnd, fake.address(2)), parameterEvent(kEnd, fake.address(2, 1)), false},
      {"other element", parameterEvent(kEnd, fake.address(2)), parameterEvent(kEnd, fake.address(2, 0, 3)), false},
      {"notified Any", parameterEvent(kEnd, fake.address(2)), parameterEvent(kEnd, fake.address(kAny)), true},
      {"Any, other unit", parameterEvent(kEnd, fake.address(kAny)), parameterEvent(kEnd, other.address(2)), false},
      {"same property", propertyEvent(fake.unit(), 8, 1, 0), propertyEvent(fake.unit(), 8, 1, 0), true},
      {"property scope", propertyEvent(fake.unit(), 8, 1, 0), propertyEvent(fake.unit(), 8, 2, 0), false},
      {"property element", propertyEvent(fake.unit(), 8, 1, 0), propertyEvent(fake.unit(), 8, 1, 1), false},
      {"property ID", propertyEvent(fake.unit(), 8), propertyEvent(fake.unit(), 14), false},
      {"property unit", propertyEvent(fake.unit(), 8), propertyEvent(other.unit(), 8), false},
      {"property vs gesture", propertyEvent(fake.unit(), 2), parameterEvent(kBegin, fake.address(2)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so the registration of one case is gone before the next case
    // notifies.
    EventListener listener;
    listener.add(c.registered);
    EXPECT_EQ(notify(c.notified), noErr);
    // An assertion rather than an expectation, because heard[0] is read below and must exist.
    ASSERT_EQ(listener.heard.size(), c.heard ? 1u : 0u);
    if (c.heard && c.registered.mEventType == kProperty) {
      const AudioUnitProperty& p = listener.heard[0].event.mArgument.mProperty;
      EXPECT_EQ(p.mAudioUnit, c.registered.mArgument.mProperty.mAudioUnit);
      EXPECT_EQ(p.mPropertyID, c.registered.mArgument.mProperty.mPropertyID);
      EXPECT_EQ(p.mScope, c.registered.mArgument.mProperty.mScope);
    }
  }
}

TEST(EventListeners, ValueChangesAreSharedWithParameterListeners) {
  FakeUnit fake;
  // Replaces the 50.5 that FakeUnit sets for parameter 5 (10 * 5 + 0.5), so the value checked
  // below can only come from this line.
  fake.values[5] = -12.0f;
  EventListener events;
  events.add(parameterEvent(kValue, fake.address(5)));
  struct Log {
    std::vector<AudioUnitParameterValue> values;
  } parameterLog;
  AUParameterListenerRef parameters = nullptr;
  // The callback has to convert to a plain function pointer, so the lambda captures nothing and
  // finds its log through the user data.
  ASSERT_EQ(AUListenerCreate(
                [](void* userData, void*, const AudioUnitParameter*, AudioUnitParameterValue value) {
                  static_cast<Log*>(userData)->values.push_back(value);
                },
                &parameterLog, nullptr, nullptr, 0, &parameters),
            noErr);
  const AudioUnitParameter p5 = fake.address(5);
  ASSERT_EQ(AUListenerAddParameter(parameters, nullptr, &p5), noErr);

  // A parameter notification reaches the event listener, with the unit's value.
  EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p5), noErr);
  ASSERT_EQ(events.heard.size(), 1u);
  EXPECT_EQ(events.heard[0].event.mEventType, kValue);
  EXPECT_EQ(events.heard[0].value, -12.0f);
  // A value-change event reaches the parameter listener.
  fake.values[5] = 3.0f;
  // The event has no field for the value. The 3 in the log must therefore have been read from the
  // unit during this notification.
  EXPECT_EQ(notify(parameterEvent(kValue, p5)), noErr);
  EXPECT_EQ(parameterLog.values, (std::vector<AudioUnitParameterValue>{-12.0f, 3.0f}));
  // The same event counts for the event listener too: one call from the parameter notification and
  // one from this one.
  EXPECT_EQ(events.heard.size(), 2u);
  // Gestures are for event listeners only: the parameter listener neither hears them nor may ask.
  notify(parameterEvent(kBegin, p5));
  EXPECT_EQ(parameterLog.values.size(), 2u);
  const AudioUnitEvent begin = parameterEvent(kBegin, p5);
  // The refusal depends on how the ref was created: this one came from AUListenerCreate, and the
  // same begin event is accepted by listeners made with AUEventListenerCreate.
  EXPECT_EQ(AUEventListenerAddEventType(parameters, nullptr, &begin), kAudio_ParamError);

  // An event listener may register for values as a parameter listener does, once per object.
  EventListener viaParameter;
  ASSERT_EQ(AUListenerAddParameter(viaParameter.ref, nullptr, &p5), noErr);
  viaParameter.add(parameterEvent(kValue, p5));  // the same registration
  AUParameterListenerNotify(nullptr, nullptr, &p5);
  // Two registrations kept side by side would give two calls here; exactly one shows that both
  // ways of registering share one entry.
  ASSERT_EQ(viaParameter.heard.size(), 1u);
  EXPECT_EQ(viaParameter.heard[0].value, 3.0f);
  EXPECT_EQ(AUListenerDispose(parameters), noErr);
}

TEST(EventListeners, SenderAndSendingObjectAreSkipped) {
  FakeUnit fake;
  int view = 0;
  EventListener sender, withView, plain;
  const AudioUnitEvent begin = parameterEvent(kBegin, fake.address(1));
  sender.add(begin);
  withView.add(begin, &view);
  plain.add(begin);
  // Two separate exclusions act at once. The sender registered without an object, so only its ref
  // can rule it out; withView is a different listener, ruled out because its object is the sending
  // one.
  notify(begin, sender.ref, &view);
  EXPECT_TRUE(sender.heard.empty());
  EXPECT_TRUE(withView.heard.empty());
  EXPECT_EQ(plain.heard.size(), 1u);
}

TEST(EventListeners, RemovedRegistrationIsNotCalled) {
  FakeUnit fake;
  int object = 0;
  EventListener listener;
  const AudioUnitEvent end = parameterEvent(kEnd, fake.address(1));
  listener.add(end, &object);
  listener.add(end, &object);
  // Same object and same parameter, but another type: removing the end registration must leave
  // this one in place.
  listener.add(parameterEvent(kBegin, fake.address(1)), &object);
  EXPECT_EQ(AUEventListenerRemoveEventType(listener.ref, &object, &end), noErr);
  EXPECT_EQ(AUEventListenerRemoveEventType(listener.ref, &object, &end), kAudio_ParamError);  // one was kept
  notify(end);
  EXPECT_TRUE(listener.heard.empty());
  notify(parameterEvent(kBegin, fake.address(1)));
  EXPECT_EQ(listener.heard.size(), 1u);
}

TEST(EventListeners, ListenerMayDisposeItselfAndOthersDuringItsCall) {
  FakeUnit fake;
  const AudioUnitEvent begin = parameterEvent(kBegin, fake.address(4));
  EventListener first;
  // Held by pointer so that its memory can be released in the middle of the notification, which a
  // local variable would not allow.
  auto second = std::make_unique<EventListener>();
  EventListener third;
  first.add(begin);
  second->add(begin);
  third.add(begin);
  // The second's memory goes inside the first call: calling it afterwards would be a use after free.
  first.onCall = [&] {
    // Only the ref is closed. The object itself must stay, because the running lambda is stored in
    // its onCall member.
    EXPECT_EQ(first.dispose(), noErr);
    EXPECT_EQ(second->dispose(), noErr);
    // dispose() has already cleared the ref, so the destructor that runs here does not close the
    // listener again.
    second.reset();
  };
  EXPECT_EQ(notify(begin), noErr);
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(third.heard.size(), 1u);
  // A second round shows that disposal lasts: first stays at one call, while third, registered
  // after both disposed listeners, goes from one to two.
  notify(begin);
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(third.heard.size(), 2u);
}

TEST(EventListeners, NullAndUnknownArgumentsAreParamErrors) {
  FakeUnit fake;
  AUEventListenerRef ref = nullptr;
  auto proc = [](void*, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue) {};
  EXPECT_EQ(AUEventListenerCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, &ref), kAudio_ParamError);
  EXPECT_EQ(AUEventListenerCreate(proc, nullptr, nullptr, nullptr, 0, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);

  EventListener listener;
  AudioUnitEvent unknown = parameterEvent(kBegin, fake.address(0));
  // None of the four event types named at the top. Registering it and notifying it must both be
  // refused.
  unknown.mEventType = 7;
  EXPECT_EQ(AUEventListenerAddEventType(listener.ref, nullptr, nullptr), kAudio_ParamError);
  EXPECT_EQ(AUEventListenerAddEventType(listener.ref, nullptr, &unknown), kAudio_ParamError);
  EXPECT_EQ(AUEventListenerRemoveEventType(listener.ref, nullptr, nullptr), kAudio_ParamError);
  EXPECT_EQ(notify(unknown), kAudio_ParamError);
  const AudioUnitEvent begin = parameterEvent(kBegin, fake.address(0));
  EXPECT_EQ(AUEventListenerAddEventType(nullptr, nullptr, &begin), kAudio_ParamError);
  // Copied before disposal, since dispose() clears the member. The call below then gets a ref that
  // was valid once, a different case from the null ref above.
  AUEventListenerRef gone = listener.ref;
  EXPECT_EQ(listener.dispose(), noErr);
  EXPECT_EQ(AUEventListenerAddEventType(gone, nullptr, &begin), kAudio_ParamError);
}

}  // namespace
