// The main queue: posts from other threads wait for a drain, run in posting order, and work posted during
// a drain waits for the next one. Preallocated items take their place in the same order, may be posted
// again once their work has started, and wake a run loop sleeping on the queue's descriptor.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the work items of one test did, in the order they ran.
struct Log {
  std::mutex lock;
  std::vector<std::pair<int, int>> ran;  // {thread, sequence}
  std::thread::id runner;
};

struct Item {
  Log* log;
  int thread;
  int sequence;
};

void record(void* context) {
  auto* item = static_cast<Item*>(context);
  {
    const std::lock_guard<std::mutex> guard(item->log->lock);
    item->log->ran.emplace_back(item->thread, item->sequence);
    item->log->runner = std::this_thread::get_id();
  }
  delete item;
}

class MainQueue : public testing::Test {
 protected:
  // The queue is process-wide: start every test from an empty one.
  void SetUp() override { oru_dispatch_drain_main_queue(); }
  void TearDown() override { EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u); }

  void post(int thread, int sequence) {
    dispatch_async_f(dispatch_get_main_queue(), new Item{&log, thread, sequence}, record);
  }

  Log log;
};

TEST_F(MainQueue, PostsFromAnotherThreadRunOnTheDrainingThreadInOrder) {
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) post(1, i);
  });
  poster.join();
  EXPECT_TRUE(log.ran.empty());  // nothing ran inline on the posting thread
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 5u);
  EXPECT_EQ(log.ran, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}));
  EXPECT_EQ(log.runner, std::this_thread::get_id());
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

TEST_F(MainQueue, ConcurrentPostersKeepTheirOwnOrder) {
  constexpr int kThreads = 6;
  constexpr int kPosts = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t] {
      for (int i = 0; i < kPosts; ++i) post(t, i);
    });
  }
  // Drain while the posters run; whatever a drain misses, a later one takes.
  size_t ran = 0;
  for (int i = 0; i < 20; ++i) ran += oru_dispatch_drain_main_queue();
  for (std::thread& poster : posters) poster.join();
  ran += oru_dispatch_drain_main_queue();
  EXPECT_EQ(ran, size_t{kThreads * kPosts});
  ASSERT_EQ(log.ran.size(), size_t{kThreads * kPosts});
  std::vector<int> next(kThreads, 0);
  for (const auto& [thread, sequence] : log.ran) {
    EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
    next[thread] = sequence + 1;
  }
}

// An item that posts its successor, as a deferred notification may post another.
struct Chain {
  int remaining;
  int runs = 0;
};

void step(void* context) {
  auto* chain = static_cast<Chain*>(context);
  ++chain->runs;
  if (--chain->remaining > 0) dispatch_async_f(dispatch_get_main_queue(), chain, step);
}

TEST_F(MainQueue, WorkPostedDuringADrainWaitsForTheNextDrain) {
  Chain chain{3};
  post(0, 0);
  dispatch_async_f(dispatch_get_main_queue(), &chain, step);
  post(0, 1);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 3u);
  EXPECT_EQ(chain.runs, 1);
  EXPECT_EQ(log.ran.size(), 2u);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(chain.runs, 2);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(chain.runs, 3);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

TEST_F(MainQueue, NullQueueOrWorkIsIgnored) {
  int context = 0;
  dispatch_async_f(nullptr, &context, record);
  dispatch_async_f(dispatch_get_main_queue(), &context, nullptr);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
  EXPECT_EQ(dispatch_get_main_queue(), dispatch_get_main_queue());
}

// A preallocated item that logs {thread, sequence} when it runs, its sequence counting its runs, and
// can post itself again from its own work.
struct Preallocated {
  Preallocated(Log& target, int thread) : log(&target), tag(thread) { oru_dispatch_work_init(&item, this, run); }
  ~Preallocated() { oru_dispatch_work_retire(&item); }
  Preallocated(const Preallocated&) = delete;
  Preallocated& operator=(const Preallocated&) = delete;

  void post() { oru_dispatch_post_work(dispatch_get_main_queue(), &item); }

  static void run(void* context) {
    auto* self = static_cast<Preallocated*>(context);
    {
      const std::lock_guard<std::mutex> guard(self->log->lock);
      self->log->ran.emplace_back(self->tag, self->runs.load());
    }
    self->runs.fetch_add(1);
    if (self->repostsLeft > 0) {
      --self->repostsLeft;
      self->post();
    }
  }

  oru_dispatch_work_t item{};
  Log* log;
  int tag;
  std::atomic<int> runs{0};  // read by the poster to know it may post again
  int repostsLeft = 0;
};

TEST_F(MainQueue, PreallocatedItemsTakeTheirPlaceInPostingOrder) {
  Preallocated a(log, 10), b(log, 11);
  post(0, 0);
  a.post();
  post(0, 1);
  b.post();
  post(0, 2);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 5u);
  EXPECT_EQ(log.ran, (std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {0, 1}, {11, 0}, {0, 2}}));
}

TEST_F(MainQueue, APreallocatedItemPostedAgainByItsWorkRunsAtTheNextDrain) {
  Preallocated a(log, 10);
  a.repostsLeft = 2;
  a.post();
  post(0, 0);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 2u);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
  EXPECT_EQ(log.ran, (std::vector<std::pair<int, int>>{{10, 0}, {0, 0}, {10, 1}, {10, 2}}));
}

bool readableWithin(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST_F(MainQueue, APreallocatedPostWakesASleepingRunLoop) {
  const int fd = oru_dispatch_main_queue_wake_fd();
  if (fd < 0) GTEST_SKIP() << "no wake-up descriptor on this system";
  Preallocated a(log, 10);
  EXPECT_FALSE(readableWithin(fd, 0));
  // Posted from another thread, as the render thread does; the poster makes no system call, so the
  // watcher signals, well within a second.
  std::thread([&] { a.post(); }).join();
  const auto posted = std::chrono::steady_clock::now();
  ASSERT_TRUE(readableWithin(fd, 1000));
  RecordProperty("wakeMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - posted)
                               .count()));
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u);
  EXPECT_FALSE(readableWithin(fd, 0)) << "the drain takes the signal with the work";

  // Behind work whose post signalled already, it needs no signal of its own.
  post(0, 0);
  a.post();
  EXPECT_TRUE(readableWithin(fd, 0));
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 2u);
  EXPECT_FALSE(readableWithin(fd, 0));
}

TEST_F(MainQueue, PreallocatedItemsPostedFromManyThreadsEachRunOncePerPost) {
  // Each poster waits until its item has run before posting it again, as the owner of a wake-up does.
  constexpr int kThreads = 4;
  constexpr int kPosts = 300;
  std::vector<std::unique_ptr<Preallocated>> items;
  for (int t = 0; t < kThreads; ++t) items.push_back(std::make_unique<Preallocated>(log, t));
  std::atomic<int> running{kThreads};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        items[t]->post();
        post(100 + t, i);
        while (items[t]->runs.load() <= i) std::this_thread::yield();
      }
      running.fetch_sub(1);
    });
  }
  size_t ran = 0;
  while (running.load() > 0) ran += oru_dispatch_drain_main_queue();
  for (std::thread& poster : posters) poster.join();
  ran += oru_dispatch_drain_main_queue();
  EXPECT_EQ(ran, size_t{2 * kThreads * kPosts});
  std::vector<int> next(100 + kThreads, 0);
  for (const auto& [thread, sequence] : log.ran) {
    EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
    next[thread] = sequence + 1;
  }
}

}  // namespace
