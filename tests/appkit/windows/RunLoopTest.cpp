// The main run loop without windows: repeating timers, posted main-queue work (also from other threads)
// and stopping. None of this needs an X display.
#include <AppKit/Panel.h>
#include <AppKit/RunLoop.h>
#include <AppKit/Screen.h>
#include <AppKit/Timer.h>
#include <AppKit/Window.h>

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <thread>

namespace appkit {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { oru_dispatch_drain_main_queue(); }
  RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, ThirtyHertzTimerRepeatsAtRoughlyThatRate) {
  int ticks = 0;
  const auto timer = Timer::repeating(1.0 / 30, [&] { ++ticks; });
  loop.runFor(1.0);
  // Not a timing test: only that it repeats, at about 30 a second.
  EXPECT_GE(ticks, 15);
  EXPECT_LE(ticks, 45);
  EXPECT_DOUBLE_EQ(timer->interval(), 1.0 / 30);
}

TEST_F(RunLoopTest, InvalidatedOrDestroyedTimersStopFiring) {
  int selfStopping = 0, destroyedTicks = 0, invalidatedByOther = 0;
  std::unique_ptr<Timer> self;
  self = Timer::repeating(0.01, [&] {
    if (++selfStopping == 3) self->invalidate();
  });
  auto doomed = Timer::repeating(0.01, [&] { ++destroyedTicks; });
  std::unique_ptr<Timer> victim = Timer::repeating(0.01, [&] { ++invalidatedByOther; });
  auto killer = Timer::repeating(0.01, [&] { victim->invalidate(); });

  ASSERT_TRUE(loop.runUntil([&] { return selfStopping >= 3 && destroyedTicks >= 1; }, 5));
  doomed.reset();
  const int destroyedAtReset = destroyedTicks;
  const int victimAtStart = invalidatedByOther;
  loop.runFor(0.1);
  EXPECT_EQ(selfStopping, 3) << "invalidate inside its own callback";
  EXPECT_FALSE(self->isValid());
  EXPECT_EQ(destroyedTicks, destroyedAtReset);
  EXPECT_EQ(invalidatedByOther, victimAtStart);
  EXPECT_LE(invalidatedByOther, 1);
  EXPECT_FALSE(victim->isValid());
}

TEST_F(RunLoopTest, TimerDoesNotReenterItsOwnCallbackFromANestedLoop) {
  int depth = 0, maxDepth = 0, calls = 0, others = 0;
  const auto other = Timer::repeating(0.005, [&] { ++others; });
  const auto timer = Timer::repeating(0.01, [&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    if (calls == 1) loop.runFor(0.1);  // as a pop-up menu opened from a timer would
    --depth;
  });
  loop.runUntil([&] { return calls >= 3; }, 5);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(others, 5) << "other timers go on inside the nested loop";
}

std::atomic<int> gPostedRuns{0};

TEST_F(RunLoopTest, WorkPostedFromAnotherThreadWakesTheLoop) {
  gPostedRuns = 0;
  const auto start = Clock::now();
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dispatch_async_f(dispatch_get_main_queue(), nullptr, [](void*) { ++gPostedRuns; });
  });
  // No timer runs: only the queue's wake-up ends the wait before the limit.
  EXPECT_TRUE(loop.runUntil([] { return gPostedRuns.load() == 1; }, 30));
  EXPECT_LT(secondsSince(start), 10);
  poster.join();
}

TEST_F(RunLoopTest, WakeDescriptorIsReadableExactlyWhileWorkWaits) {
  const int fd = oru_dispatch_main_queue_wake_fd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));
  dispatch_async_f(dispatch_get_main_queue(), nullptr, [](void*) {});
  dispatch_async_f(dispatch_get_main_queue(), nullptr, [](void*) {});
  EXPECT_TRUE(readable(fd));
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 2u);
  EXPECT_FALSE(readable(fd));
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
  int ticks = 0;
  const auto timer = Timer::repeating(0.01, [&] { ++ticks; });
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop.stop();
  });
  loop.run();
  stopper.join();
  EXPECT_GT(ticks, 0);
  // A stop with no run() active is not kept for later.
  loop.stop();
  int later = 0;
  const auto counting = Timer::repeating(0.01, [&] { ++later; });
  EXPECT_TRUE(loop.runUntil([&] { return later >= 2; }, 5));
}

TEST_F(RunLoopTest, StopInsideRunUntilEndsTheEnclosingRun) {
  bool innerReturned = false;
  const auto timer = Timer::repeating(0.01, [&] {
    if (innerReturned) return;
    loop.stop();
    loop.runUntil([] { return false; }, 30);  // returns at once: a stop is pending
    innerReturned = true;
  });
  const auto start = Clock::now();
  loop.run();
  EXPECT_TRUE(innerReturned);
  EXPECT_LT(secondsSince(start), 10);
}

TEST_F(RunLoopTest, RunUntilGivesUpAtItsTimeout) {
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  EXPECT_TRUE(loop.runUntil([] { return true; }, 0));
}

// Tools and the snapshot command run without a display: timers and the queue still work; windows cannot
// be made and the screen falls back to its documented size. A fresh process (threadsafe death-test
// style) has never opened a connection.
TEST(NoDisplay, TimersAndQueueRunWhileWindowsAndScreenAreUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        int ticks = 0;
        bool posted = false;
        const auto timer = Timer::repeating(0.01, [&] { ++ticks; });
        dispatch_async_f(dispatch_get_main_queue(), &posted, [](void* flag) { *static_cast<bool*>(flag) = true; });
        const bool ran = RunLoop::main().runUntil([&] { return ticks >= 3 && posted; }, 5);
        const bool noWindows = !Window::make({100, 100}, "none") && !Panel::make({100, 100}, "none", nullptr);
        const bool noScreen = !mainScreen() && mainScreenVisibleFrame() == kNoScreenFrame;
        std::exit(ran && noWindows && noScreen ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace appkit
