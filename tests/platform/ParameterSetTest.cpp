// AUParameterSet: the write reaches the unit with its offset, then the listeners hear the new value,
// except the sender; a failed write tells nobody.
#include "FakeUnit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using oru::test::FakeUnit;

struct Log {
  std::vector<AudioUnitParameterValue> values;
};

// The registry holds the address of this object's log as user data, so a listener has to stay
// where it was built; that is why copying is deleted.
class LoggingListener {
 public:
  LoggingListener() {
    // Run loop and mode are null. The tests read the log as soon as AUParameterSet returns, so
    // they rely on the call arriving before that return.
    EXPECT_EQ(AUListenerCreate(
                  [](void* userData, void*, const AudioUnitParameter*, AudioUnitParameterValue value) {
                    static_cast<Log*>(userData)->values.push_back(value);
                  },
                  &log, nullptr, nullptr, 0, &ref),
              noErr);
  }
  // The destructor body runs before the members are destroyed, so the log still exists while the
  // listener is being disposed.
  ~LoggingListener() { AUListenerDispose(ref); }
  LoggingListener(const LoggingListener&) = delete;
  LoggingListener& operator=(const LoggingListener&) = delete;

  void add(const AudioUnitParameter& parameter, void* object = nullptr) {
    EXPECT_EQ(AUListenerAddParameter(ref, object, &parameter), noErr);
  }

  AUParameterListenerRef ref = nullptr;
  Log log;
};

TEST(ParameterSet, SetsTheValueThenNotifiesAllButTheSender) {
  FakeUnit fake;
  int view = 0;
  LoggingListener sender, host, otherView;
  const AudioUnitParameter p2 = fake.address(2);
  sender.add(p2);
  host.add(p2);
  otherView.add(p2, &view);

  EXPECT_EQ(AUParameterSet(sender.ref, nullptr, &p2, -7.5f, 33), noErr);
  EXPECT_EQ(fake.values[2], -7.5f);
  EXPECT_EQ(fake.lastOffset, 33u);
  EXPECT_TRUE(sender.log.values.empty());
  // Listeners are handed a value read back from the unit, so hearing -7.5 shows that the write
  // came before the notification.
  EXPECT_EQ(host.log.values, std::vector<AudioUnitParameterValue>{-7.5f});  // the value already written
  EXPECT_EQ(otherView.log.values, std::vector<AudioUnitParameterValue>{-7.5f});

  // No sender, a sending object: everyone but registrations with that object.
  EXPECT_EQ(AUParameterSet(nullptr, &view, &p2, 1.0f, 0), noErr);
  // Nobody is excluded as sender this time, so its count goes from 0 to 1 and the host's from 1 to
  // 2, while otherView, registered with &view, stays at 1.
  EXPECT_EQ(sender.log.values.size(), 1u);
  EXPECT_EQ(host.log.values.size(), 2u);
  EXPECT_EQ(otherView.log.values.size(), 1u);
}

TEST(ParameterSet, FailedWriteReturnsItsStatusAndNotifiesNobody) {
  FakeUnit fake;
  FakeUnit readOnly(false);
  LoggingListener listener;
  const AudioUnitParameter invalid = fake.address(FakeUnit::kParamCount);
  const AudioUnitParameter unwritable = readOnly.address(1);
  // Both addresses are registered so that a notification sent despite a failed write would land in
  // the log; without them the empty check would prove nothing.
  listener.add(invalid);
  listener.add(unwritable);

  EXPECT_EQ(AUParameterSet(nullptr, nullptr, &invalid, 1.0f, 0), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AUParameterSet(nullptr, nullptr, &unwritable, 1.0f, 0), badComponentSelector);
  EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 1.0f, 0), kAudio_ParamError);
  EXPECT_TRUE(listener.log.values.empty());
  EXPECT_EQ(readOnly.values[1], 10.5f);
}

}  // namespace
