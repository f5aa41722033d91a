// The process-wide parameter listener registry: which registrations a notification reaches, the values
// they hear (read through the unit's GetParameter), the sender's exclusions, and listeners that add,
// remove or dispose listeners from inside their own calls, on one thread and across threads.
#include "FakeUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using oru::test::FakeUnit;

constexpr AudioUnitParameterID kAny = kAUParameterListener_AnyParameter;

struct Heard {
  void* object;
  AudioUnitParameter parameter;
  AudioUnitParameterValue value;
};

// One listener with a log of its calls and an optional action run inside each call.
class Listener {
 public:
  Listener() { EXPECT_EQ(AUListenerCreate(proc, this, nullptr, nullptr, 0.0f, &ref), noErr); }
  ~Listener() {
    if (ref) AUListenerDispose(ref);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void add(const AudioUnitParameter& parameter, void* object = nullptr) {
    EXPECT_EQ(AUListenerAddParameter(ref, object, &parameter), noErr);
  }
  OSStatus dispose() { return AUListenerDispose(std::exchange(ref, nullptr)); }

  AUParameterListenerRef ref = nullptr;
  std::vector<Heard> heard;
  std::function<void()> onCall;

 private:
  static void proc(void* userData, void* object, const AudioUnitParameter* parameter,
                   AudioUnitParameterValue value) {
    auto* self = static_cast<Listener*>(userData);
    self->heard.push_back({object, *parameter, value});
    if (self->onCall) self->onCall();
  }
};

OSStatus notify(const AudioUnitParameter& parameter, AUParameterListenerRef sender = nullptr,
                void* sendingObject = nullptr) {
  return AUParameterListenerNotify(sender, sendingObject, &parameter);
}

TEST(ParameterListeners, MatchingFollowsIDScopeAndElementUnlessEitherIsAny) {
  struct Case {
    AudioUnitParameterID registeredID;
    AudioUnitScope registeredScope;
    AudioUnitElement registeredElement;
    AudioUnitParameterID notifiedID;
    AudioUnitScope notifiedScope;
    AudioUnitElement notifiedElement;
    bool heard;
  };
  const Case cases[] = {
      {3, 0, 0, 3, 0, 0, true},    {3, 0, 0, 4, 0, 0, false},   {3, 0, 0, 3, 1, 0, false},
      {3, 0, 0, 3, 0, 1, false},   {3, 0, 0, kAny, 0, 0, true}, {3, 0, 0, kAny, 1, 5, true},
      {kAny, 0, 0, 3, 0, 0, true}, {kAny, 1, 2, 3, 0, 0, true}, {kAny, 0, 0, kAny, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "registered " << c.registeredID << "/" << c.registeredScope << "/"
                                    << c.registeredElement << ", notified " << c.notifiedID << "/"
                                    << c.notifiedScope << "/" << c.notifiedElement);
    FakeUnit fake;
    Listener listener;
    listener.add(fake.address(c.registeredID, c.registeredScope, c.registeredElement));
    EXPECT_EQ(notify(fake.address(c.notifiedID, c.notifiedScope, c.notifiedElement)), noErr);
    EXPECT_EQ(listener.heard.size(), c.heard ? 1u : 0u);
  }
}

TEST(ParameterListeners, ListenersHearTheirParameterWithTheUnitsValue) {
  FakeUnit fake;
  FakeUnit other;
  int tag = 0;
  Listener listener;
  listener.add(fake.address(3), &tag);
  listener.add(fake.address(5));
  listener.add(other.address(3));

  fake.values[3] = -18.0f;
  notify(fake.address(3));
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].object, &tag);
  EXPECT_EQ(listener.heard[0].parameter.mAudioUnit, fake.unit());
  EXPECT_EQ(listener.heard[0].parameter.mParameterID, 3u);
  EXPECT_EQ(listener.heard[0].value, -18.0f);

  // Every parameter of one unit: each registration of that unit hears its own parameter and value.
  listener.heard.clear();
  notify(fake.address(kAny));
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].parameter.mParameterID, 3u);
  EXPECT_EQ(listener.heard[0].value, -18.0f);
  EXPECT_EQ(listener.heard[1].parameter.mParameterID, 5u);
  EXPECT_EQ(listener.heard[1].value, 50.5f);
}

TEST(ParameterListeners, AnyParameterNotificationReachesEveryListenerOfTheUnit) {
  FakeUnit fake;
  Listener a, b, c;
  a.add(fake.address(0));
  b.add(fake.address(7));
  c.add(fake.address(kAny));
  notify(fake.address(kAny));
  EXPECT_EQ(a.heard.size(), 1u);
  EXPECT_EQ(b.heard.size(), 1u);
  ASSERT_EQ(c.heard.size(), 1u);
  EXPECT_EQ(c.heard[0].parameter.mParameterID, kAny);
  EXPECT_EQ(c.heard[0].value, 0.0f);  // no single value to read
}

TEST(ParameterListeners, AnyParameterRegistrationHearsWhichParameterChanged) {
  FakeUnit fake;
  Listener listener;
  listener.add(fake.address(kAny));
  notify(fake.address(6));
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].parameter.mParameterID, 6u);
  EXPECT_EQ(listener.heard[0].value, 60.5f);
}

TEST(ParameterListeners, ValueIsZeroWhenTheUnitCannotBeRead) {
  FakeUnit fake;
  ComponentInstanceRecord closed{nullptr};
  Listener listener;
  listener.add(fake.address(FakeUnit::kParamCount + 1));  // the unit rejects this ID
  listener.add({&closed, 2, 0, 0});
  notify(fake.address(FakeUnit::kParamCount + 1));
  notify({&closed, 2, 0, 0});
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].value, 0.0f);
  EXPECT_EQ(listener.heard[1].value, 0.0f);
}

TEST(ParameterListeners, SenderAndSendingObjectAreSkipped) {
  FakeUnit fake;
  int viewA = 0;
  int viewB = 0;
  Listener sender, withA, withB, withNone;
  sender.add(fake.address(1));
  withA.add(fake.address(1), &viewA);
  withB.add(fake.address(1), &viewB);
  withNone.add(fake.address(1));

  notify(fake.address(1), sender.ref, &viewA);
  EXPECT_TRUE(sender.heard.empty());
  EXPECT_TRUE(withA.heard.empty());
  EXPECT_EQ(withB.heard.size(), 1u);
  EXPECT_EQ(withNone.heard.size(), 1u);

  // No sending object excludes nobody, not even registrations without an object.
  notify(fake.address(1));
  EXPECT_EQ(sender.heard.size(), 1u);
  EXPECT_EQ(withA.heard.size(), 1u);
  EXPECT_EQ(withNone.heard.size(), 2u);
}

TEST(ParameterListeners, RemovedAndDuplicateRegistrations) {
  FakeUnit fake;
  int object = 0;
  Listener listener;
  listener.add(fake.address(2), &object);
  listener.add(fake.address(2), &object);  // the same registration again: still one call
  listener.add(fake.address(2));           // another object: a second registration
  notify(fake.address(2));
  EXPECT_EQ(listener.heard.size(), 2u);

  const AudioUnitParameter param = fake.address(2);
  EXPECT_EQ(AUListenerRemoveParameter(listener.ref, &object, &param), noErr);
  EXPECT_EQ(AUListenerRemoveParameter(listener.ref, &object, &param), kAudio_ParamError);
  listener.heard.clear();
  notify(fake.address(2));
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].object, nullptr);
}

TEST(ParameterListeners, NullAndUnknownArgumentsAreParamErrors) {
  FakeUnit fake;
  const AudioUnitParameter param = fake.address(0);
  AUParameterListenerRef ref = nullptr;
  auto proc = [](void*, void*, const AudioUnitParameter*, AudioUnitParameterValue) {};
  EXPECT_EQ(AUListenerCreate(nullptr, nullptr, nullptr, nullptr, 0, &ref), kAudio_ParamError);
  EXPECT_EQ(AUListenerCreate(proc, nullptr, nullptr, nullptr, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(AUListenerDispose(nullptr), kAudio_ParamError);
  EXPECT_EQ(AUListenerAddParameter(nullptr, nullptr, &param), kAudio_ParamError);
  EXPECT_EQ(AUListenerRemoveParameter(nullptr, nullptr, &param), kAudio_ParamError);
  EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), kAudio_ParamError);

  Listener listener;
  EXPECT_EQ(AUListenerAddParameter(listener.ref, nullptr, nullptr), kAudio_ParamError);
  EXPECT_EQ(AUListenerRemoveParameter(listener.ref, nullptr, nullptr), kAudio_ParamError);
  // A disposed listener is gone: disposing or adding to it again is refused.
  AUParameterListenerRef gone = listener.ref;
  EXPECT_EQ(listener.dispose(), noErr);
  EXPECT_EQ(AUListenerDispose(gone), kAudio_ParamError);
  EXPECT_EQ(AUListenerAddParameter(gone, nullptr, &param), kAudio_ParamError);
}

TEST(ParameterListeners, ListenerMayDisposeItselfAndOthersDuringItsCall) {
  FakeUnit fake;
  Listener first;
  auto second = std::make_unique<Listener>();
  Listener third;
  first.add(fake.address(4));
  second->add(fake.address(4));
  third.add(fake.address(4));
  // The first disposes itself and the second, whose memory then goes at once: calling it afterwards in
  // the same notification would be a use after free.
  first.onCall = [&] {
    EXPECT_EQ(first.dispose(), noErr);
    EXPECT_EQ(second->dispose(), noErr);
    second.reset();
  };
  EXPECT_EQ(notify(fake.address(4)), noErr);
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(third.heard.size(), 1u);
  third.heard.clear();
  notify(fake.address(4));
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(third.heard.size(), 1u);
}

TEST(ParameterListeners, ListenerMayRegisterAndNotifyDuringItsCall) {
  FakeUnit fake;
  Listener echo;
  Listener late;
  echo.add(fake.address(1));
  late.add(fake.address(2));
  // The first call registers the listener for parameter 2 and passes the change on to it.
  echo.onCall = [&] {
    echo.onCall = nullptr;
    echo.add(fake.address(2));
    notify(fake.address(2), echo.ref);
  };
  notify(fake.address(1));
  ASSERT_EQ(echo.heard.size(), 1u);  // itself the sender of the nested notification
  ASSERT_EQ(late.heard.size(), 1u);
  notify(fake.address(2));
  EXPECT_EQ(echo.heard.size(), 2u);
}

TEST(ParameterListeners, DisposeFromAnotherThreadWaitsForARunningCall) {
  FakeUnit fake;
  Listener listener;
  listener.add(fake.address(0));
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool disposing = false;
  bool disposed = false;
  bool disposedWhileRunning = false;
  listener.onCall = [&] {
    std::unique_lock<std::mutex> guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [&] { return disposing; });
    // A dispose that did not wait would return while this call still runs; give it the chance. A correct
    // one blocks until this call returns, so the wait runs out.
    changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return disposed; });
    disposedWhileRunning = disposed;
  };
  std::thread notifier([&] { notify(fake.address(0)); });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return entered; });
  }
  std::thread disposer([&] {
    {
      const std::lock_guard<std::mutex> guard(lock);
      disposing = true;
    }
    changed.notify_all();
    EXPECT_EQ(listener.dispose(), noErr);
    {
      const std::lock_guard<std::mutex> guard(lock);
      disposed = true;
    }
    changed.notify_all();
  });
  notifier.join();
  disposer.join();
  EXPECT_FALSE(disposedWhileRunning);
  EXPECT_EQ(listener.heard.size(), 1u);
}

TEST(ParameterListeners, ConcurrentNotifyRegisterAndDisposeStaySound) {
  FakeUnit fake;
  Listener steady;
  steady.add(fake.address(kAny));
  std::atomic<int> steadyCalls{0};
  steady.onCall = [&] { ++steadyCalls; };
  constexpr int kRounds = 300;

  std::atomic<bool> stop{false};
  std::vector<std::thread> notifiers;
  std::atomic<int> notifications{0};
  for (int t = 0; t < 3; ++t) {
    notifiers.emplace_back([&] {
      while (!stop) {
        notify(fake.address(1));
        ++notifications;
      }
    });
  }
  // Listeners come and go while notifications run; each counts into memory it frees right after
  // disposing, so a call after disposal shows as a use after free.
  std::thread churn([&] {
    auto proc = [](void* userData, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
      ++*static_cast<int*>(userData);
    };
    for (int i = 0; i < kRounds; ++i) {
      auto calls = std::make_unique<int>(0);
      AUParameterListenerRef ref = nullptr;
      ASSERT_EQ(AUListenerCreate(proc, calls.get(), nullptr, nullptr, 0, &ref), noErr);
      const AudioUnitParameter param = fake.address(1);
      ASSERT_EQ(AUListenerAddParameter(ref, nullptr, &param), noErr);
      if (i % 2) {
        ASSERT_EQ(AUListenerRemoveParameter(ref, nullptr, &param), noErr);
      }
      ASSERT_EQ(AUListenerDispose(ref), noErr);
    }
  });
  churn.join();
  stop = true;
  for (std::thread& t : notifiers) t.join();
  // The steady listener's calls are serialised, and it heard every notification.
  EXPECT_EQ(steadyCalls.load(), notifications.load());
  EXPECT_EQ(steady.heard.size(), static_cast<size_t>(notifications.load()));
}

}  // namespace
