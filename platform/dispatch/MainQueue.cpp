// The main dispatch queue: a locked FIFO of work items. Posting may happen on any thread; the host's run
// loop drains it on the main thread. Neither side is the render thread, so a mutex is fine here.
#include <dispatch/dispatch.h>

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
};

dispatch_queue_t dispatch_get_main_queue(void) {
  // Never destroyed: components may still post while the process shuts down.
  static auto* mainQueue = new DispatchQueueOpaque;
  return mainQueue;
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (!queue || !work) return;
  try {
    const std::lock_guard<std::mutex> guard(queue->lock);
    queue->items.push_back({context, work});
  } catch (...) {
    // Out of memory: the work can neither run nor be reported, so end the process, as the platform's
    // dispatch does, rather than lose it silently or throw into C code.
    std::terminate();
  }
}

size_t oru_dispatch_drain_main_queue(void) {
  DispatchQueueOpaque* queue = dispatch_get_main_queue();
  std::deque<DispatchQueueOpaque::Item> batch;
  {
    const std::lock_guard<std::mutex> guard(queue->lock);
    batch.swap(queue->items);
  }
  // Run without the lock, so that work may post more work (for the next drain).
  for (const DispatchQueueOpaque::Item& item : batch) item.work(item.context);
  return batch.size();
}
