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
// Thread-safe; never runs work inline. Allocates one small record per call.
CF_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

// Run loop side (this platform's own call, made by the host's main loop on the main thread): runs, in
// posting order, every work item queued when the call starts; items they post wait for the next drain.
// Returns how many ran.
CF_EXPORT size_t oru_dispatch_drain_main_queue(void);

// A file descriptor for poll(): readable (POLLIN) while work waits in the main queue, from the moment
// dispatch_async_f posts until the next drain (rarely also just after a drain that found the work
// already taken: drain and look again). The run loop sleeps on it. Owned by the queue: never read, write
// or close it. -1 when it could not be made (then poll the queue with a short timeout).
CF_EXPORT int oru_dispatch_main_queue_wake_fd(void);

#ifdef __cplusplus
}
#endif
