// The main dispatch queue: work posted from any thread runs later on the main thread, in posting order,
// when the host's run loop drains the queue.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DispatchQueueOpaque* dispatch_queue_t;
typedef void (*dispatch_function_t)(void* context);

CF_EXPORT dispatch_queue_t dispatch_get_main_queue(void);
// Thread-safe; never runs work inline. Allocates one small record per call and may make a system call
// (the wake-up below), so it is not for the render thread.
CF_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

// This platform's own calls ------------------------------------------------------------------------------

// A work item whose memory the poster owns, for posting from the render thread. Set up once with
// oru_dispatch_work_init; next belongs to the queue while the item is posted.
typedef struct oru_dispatch_work {
  struct oru_dispatch_work* next;
  void* context;
  dispatch_function_t work;
} oru_dispatch_work_t;

// Non-render thread, before the item is first posted: sets its context and work, and counts it among the
// items the queue's wake-up watches for (see oru_dispatch_main_queue_wake_fd).
CF_EXPORT void oru_dispatch_work_init(oru_dispatch_work_t* item, void* context, dispatch_function_t work);
// Any thread, the render thread included: queues the item behind everything posted before it, without
// allocating, locking or making a system call. The item must not be waiting in a queue already: post it
// again only once its work has started. It must stay valid until its work has run.
CF_EXPORT void oru_dispatch_post_work(dispatch_queue_t queue, oru_dispatch_work_t* item);
// Non-render thread: the owner will post the item no more (one already posted still runs, and must stay
// valid until it has).
CF_EXPORT void oru_dispatch_work_retire(oru_dispatch_work_t* item);

// Run loop side (made by the host's main loop on the main thread): runs, in posting order, every work
// item queued when the call starts; items they post wait for the next drain. Returns how many ran.
CF_EXPORT size_t oru_dispatch_drain_main_queue(void);

// A file descriptor for poll(): readable (POLLIN) while work waits in the main queue. Work from
// dispatch_async_f makes it readable at once; work from oru_dispatch_post_work, whose poster makes no
// system call, within about 10 ms (a watcher thread, started by the first call of this function, looks
// for such work while initialised items exist). Readable until the next drain, rarely also just after a
// drain that found the work already taken: drain and look again. The run loop sleeps on it. Owned by
// the queue: never read, write or close it. -1 when it could not be made (then poll the queue with a
// short timeout).
CF_EXPORT int oru_dispatch_main_queue_wake_fd(void);

#ifdef __cplusplus
}
#endif
