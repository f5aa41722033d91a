// The background thread behind the file writer and the loudness meter: order and failures.
#include <SerialWorker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(SerialWorkerTest, RunsJobsInTheOrderPosted) {
  std::vector<int> order;  // the worker's until drain() returns
  host::SerialWorker worker(2);
  for (int i = 0; i < 100; ++i) worker.post([&order, i] { order.push_back(i); });
  worker.drain();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialWorkerTest, AFailureIsRethrownAndLaterJobsAreSkipped) {
  std::atomic<int> ran{0};
  host::SerialWorker worker;
  worker.post([] { throw std::runtime_error("disk full"); });
  EXPECT_THROW(
      {
        // Either a post after the failure or the drain reports it.
        for (int i = 0; i < 10; ++i) worker.post([&] { ++ran; });
        worker.drain();
      },
      std::runtime_error);
  EXPECT_THROW(worker.drain(), std::runtime_error);  // sticky
  EXPECT_THROW(worker.post([&] { ++ran; }), std::runtime_error);
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
