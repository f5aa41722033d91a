// The main dispatch queue: a locked FIFO of work items. Posting may happen on any thread; the host's run
// loop drains it on the main thread. Neither side is the render thread, so a mutex is fine here.
// An eventfd tells a run loop sleeping in poll() that work arrived.
#include <dispatch/dispatch.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

struct DispatchQueueOpaque {
  struct Item {
    void* context;
    dispatch_function_t work;
  };

  std::mutex lock;
  std::deque<Item> items;
  // Readable while items wait (signalled when the queue turns non-empty, cleared by the drain); -1 when
  // the descriptor could not be made, and run loops then fall back to polling the queue.
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

namespace {

void signalWake(int fd) noexcept {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  // EAGAIN (the counter is full) still leaves it readable; nothing else can fail here.
  [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void clearWake(int fd) noexcept {
  if (fd < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

}  // namespace

dispatch_queue_t dispatch_get_main_queue(void) {
  // Never destroyed: components may still post while the process shuts down.
  static auto* mainQueue = new DispatchQueueOpaque;
  return mainQueue;
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (!queue || !work) return;
  bool wasEmpty = false;
  try {
    const std::lock_guard<std::mutex> guard(queue->lock);
    wasEmpty = queue->items.empty();
    queue->items.push_back({context, work});
  } catch (...) {
    // Out of memory: the work can neither run nor be reported, so end the process, as the platform's
    // dispatch does, rather than lose it silently or throw into C code.
    std::terminate();
  }
  // Only the first item after a drain signals: the drain clears the signal together with taking the
  // items, so a queue with items always has a signal pending.
  if (wasEmpty) signalWake(queue->wakeFd);
}

size_t oru_dispatch_drain_main_queue(void) {
  DispatchQueueOpaque* queue = dispatch_get_main_queue();
  std::deque<DispatchQueueOpaque::Item> batch;
  {
    const std::lock_guard<std::mutex> guard(queue->lock);
    batch.swap(queue->items);
    clearWake(queue->wakeFd);
  }
  // Run without the lock, so that work may post more work (for the next drain).
  for (const DispatchQueueOpaque::Item& item : batch) item.work(item.context);
  return batch.size();
}

int oru_dispatch_main_queue_wake_fd(void) { return dispatch_get_main_queue()->wakeFd; }
