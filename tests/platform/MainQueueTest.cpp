// The main queue: posts from other threads wait for a drain, run in posting order, and work posted during
// a drain waits for the next one.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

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

}  // namespace
