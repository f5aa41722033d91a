// The main dispatch queue: a lock-free list of work items that any thread pushes onto and the host's run
// loop takes whole on the main thread. Items from dispatch_async_f are allocated here; preallocated items
// (oru_dispatch_post_work) belong to their poster, so that the render thread can post one without
// allocating, locking or making a system call.
//
// An eventfd tells a run loop sleeping in poll() that work arrived. The list's head word holds the newest
// item and, in its low bit, whether the eventfd has been signalled for the items in the list: a post from
// dispatch_async_f sets the bit and signals when it was clear; a preallocated post leaves the bit as it
// is, and a watcher thread signals for its items instead, within kWatchInterval.
#include <dispatch/dispatch.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

struct DispatchQueueOpaque {
  std::atomic<std::uintptr_t> head{0};  // the newest item | kSignalled
  // Readable while items wait (see the header); -1 when the descriptor could not be made, and run loops
  // then fall back to polling the queue.
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

namespace {

constexpr std::uintptr_t kSignalled = 1;
static_assert(alignof(oru_dispatch_work_t) > 1, "the low bit of an item's address is free");
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);

// How long a preallocated item may wait before a sleeping run loop hears of it.
constexpr std::chrono::milliseconds kWatchInterval{10};

oru_dispatch_work_t* itemOf(std::uintptr_t word) noexcept {
  return reinterpret_cast<oru_dispatch_work_t*>(word & ~kSignalled);
}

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

// Pushes item in front of the newest; signalled sets the bit, otherwise it stays as it was. Returns the
// head word replaced. Lock-free: a push only retries when another push or a drain got in between.
std::uintptr_t push(DispatchQueueOpaque& queue, oru_dispatch_work_t* item, bool signalled) noexcept {
  std::uintptr_t old = queue.head.load(std::memory_order_relaxed);
  std::uintptr_t word = 0;
  do {
    item->next = itemOf(old);
    word = reinterpret_cast<std::uintptr_t>(item) | (signalled ? kSignalled : old & kSignalled);
  } while (!queue.head.compare_exchange_weak(old, word, std::memory_order_release, std::memory_order_relaxed));
  return old;
}

// What dispatch_async_f posts: the item first, so the queue's pointer is the allocation's.
struct HeapWork {
  oru_dispatch_work_t item;
  void* context;
  dispatch_function_t work;
};

void runHeapWork(void* self) {
  auto* heap = static_cast<HeapWork*>(self);
  const dispatch_function_t work = heap->work;
  void* const context = heap->context;
  delete heap;
  work(context);
}

// The watcher: signals the eventfd for preallocated items that wait unsignalled. It runs only once a run
// loop has asked for the descriptor, and sleeps without waking while no initialised item exists.
struct Watcher {
  std::mutex lock;
  std::condition_variable changed;
  unsigned items = 0;  // initialised and not retired
  bool stopping = false;
  std::once_flag started;
  std::thread thread;
};

Watcher& watcher() {
  // Never destroyed: items may still be initialised or retired while the process shuts down.
  static auto* instance = new Watcher;
  return *instance;
}

void signalWaitingItems(DispatchQueueOpaque& queue) noexcept {
  std::uintptr_t old = queue.head.load(std::memory_order_relaxed);
  while (itemOf(old) != nullptr && (old & kSignalled) == 0) {
    if (queue.head.compare_exchange_weak(old, old | kSignalled, std::memory_order_relaxed)) {
      signalWake(queue.wakeFd);
      return;
    }
  }
}

void watch(DispatchQueueOpaque& queue) {
  Watcher& w = watcher();
  std::unique_lock<std::mutex> guard(w.lock);
  for (;;) {
    w.changed.wait(guard, [&w] { return w.items > 0 || w.stopping; });
    if (w.stopping) return;
    w.changed.wait_for(guard, kWatchInterval, [&w] { return w.stopping; });
    if (w.stopping) return;
    signalWaitingItems(queue);
  }
}

// The thread runs this library's code: it must end before the library leaves the process. A host that
// unloads its last plug-in (an LV2 host closing a plug-in and its panel) unloads the library with it, and
// static destruction is the last moment that happens in; the same holds at exit.
struct WatcherStop {
  WatcherStop() = default;
  WatcherStop(const WatcherStop&) = delete;
  WatcherStop& operator=(const WatcherStop&) = delete;
  ~WatcherStop() {
    Watcher& w = watcher();
    {
      const std::lock_guard<std::mutex> guard(w.lock);
      w.stopping = true;
    }
    w.changed.notify_all();
    if (w.thread.joinable()) w.thread.join();
  }
};
const WatcherStop gWatcherStop;

void startWatcher(DispatchQueueOpaque& queue) noexcept {
  if (queue.wakeFd < 0) return;  // run loops poll the queue themselves
  std::call_once(watcher().started, [&queue] {
    try {
      Watcher& w = watcher();
      const std::lock_guard<std::mutex> guard(w.lock);
      if (!w.stopping) w.thread = std::thread(watch, std::ref(queue));
    } catch (...) {
      // No thread: preallocated items are noticed at the run loop's next wake-up for another reason.
    }
  });
}

}  // namespace

dispatch_queue_t dispatch_get_main_queue(void) {
  // Never destroyed: components may still post while the process shuts down.
  static auto* mainQueue = new DispatchQueueOpaque;
  return mainQueue;
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (!queue || !work) return;
  auto* heap = new (std::nothrow) HeapWork{{nullptr, nullptr, runHeapWork}, context, work};
  // Out of memory: the work can neither run nor be reported, so end the process, as the platform's
  // dispatch does, rather than lose it silently or throw into C code.
  if (heap == nullptr) std::terminate();
  heap->item.context = heap;
  // Only the first post after a drain signals: the drain clears the signal before it takes the items, so
  // a list with the bit set always has a signal pending.
  if ((push(*queue, &heap->item, true) & kSignalled) == 0) signalWake(queue->wakeFd);
}

void oru_dispatch_work_init(oru_dispatch_work_t* item, void* context, dispatch_function_t work) {
  if (!item) return;
  item->next = nullptr;
  item->context = context;
  item->work = work;
  Watcher& w = watcher();
  {
    const std::lock_guard<std::mutex> guard(w.lock);
    ++w.items;
  }
  w.changed.notify_all();
}

void oru_dispatch_post_work(dispatch_queue_t queue, oru_dispatch_work_t* item) {
  if (!queue || !item || !item->work) return;
  push(*queue, item, false);
}

void oru_dispatch_work_retire(oru_dispatch_work_t* item) {
  if (!item) return;
  Watcher& w = watcher();
  const std::lock_guard<std::mutex> guard(w.lock);
  if (w.items > 0) --w.items;
}

size_t oru_dispatch_drain_main_queue(void) {
  DispatchQueueOpaque* queue = dispatch_get_main_queue();
  // Cleared before the items are taken: a post that finds the list empty afterwards signals anew.
  clearWake(queue->wakeFd);
  const std::uintptr_t taken = queue->head.exchange(0, std::memory_order_acquire);

  // The list runs newest first: turn it round into posting order.
  oru_dispatch_work_t* first = nullptr;
  for (oru_dispatch_work_t* item = itemOf(taken); item != nullptr;) {
    oru_dispatch_work_t* const older = item->next;
    item->next = first;
    first = item;
    item = older;
  }
  // The next item is read before the work runs: the work may post its own item again, or free it.
  size_t ran = 0;
  while (first != nullptr) {
    oru_dispatch_work_t* const item = first;
    first = item->next;
    item->work(item->context);
    ++ran;
  }
  return ran;
}

int oru_dispatch_main_queue_wake_fd(void) {
  DispatchQueueOpaque* queue = dispatch_get_main_queue();
  startWatcher(*queue);
  return queue->wakeFd;
}
