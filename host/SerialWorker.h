// A background thread that runs jobs one after another in the order they were posted, so that file
// writing and loudness measurement overlap the render loop instead of adding to it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class SerialWorker {
 public:
  // At most maxQueued jobs wait at once: a producer faster than the worker waits for it rather than
  // queueing its whole input.
  explicit SerialWorker(std::size_t maxQueued = 4) : capacity(maxQueued), thread([this] { run(); }) {}

  // Jobs still waiting are dropped; the one running is finished. Nothing is rethrown.
  ~SerialWorker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      jobs.clear();
    }
    changed.notify_all();
    thread.join();
  }

  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues job (called on the worker thread), waiting while the queue is full. Rethrows, on the
  // caller's thread, the exception an earlier job ended with; jobs after a failure are not run.
  void post(std::function<void()> job) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return jobs.size() < capacity || error; });
    rethrowError();
    jobs.push_back(std::move(job));
    changed.notify_all();
  }

  // Returns once every posted job has run; rethrows the exception a job ended with.
  void drain() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return (jobs.empty() && !busy) || error; });
    rethrowError();
  }

 private:
  void rethrowError() {
    if (error) std::rethrow_exception(error);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !jobs.empty() || stopping; });
      if (stopping) return;
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      lock.unlock();
      std::exception_ptr failure;
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      busy = false;
      if (failure) {
        error = failure;
        jobs.clear();
      }
      changed.notify_all();
    }
  }

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable changed;  // a job queued or finished, or stopping
  std::deque<std::function<void()>> jobs;
  bool busy = false;
  bool stopping = false;
  std::exception_ptr error;  // the first job failure; sticky
  std::thread thread;        // last: starts once everything it reads is constructed
};

}  // namespace host
