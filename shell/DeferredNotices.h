// Announcements that any thread, the render thread included, may ask for and that reach the host's
// listeners later, on the main queue: a parameter's value changed (parameter listeners), or the last
// render error did (listeners of property 22).
//
// Asking neither allocates, locks nor makes a system call: each announcement has a pending word, and one
// preallocated wake-up of the main queue is posted when none is outstanding and re-armed when it runs.
// However often an announcement is asked for between two runs, it is made once; a run makes them in the
// order they were last asked for.
//
// The instance and its posted wake-up share the object. The instance detaches it before it is destroyed
// (waiting for a run under way on another thread), and whichever lets go last frees it, so a wake-up that
// runs after the instance is gone touches nothing of it.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>
#include <oru/RealTime.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace oru {

class AudioUnitBase;

class DeferredNotices {
 public:
  // Non-render thread. For owner and its paramCount parameters; released with detach. Throws only
  // bad_alloc.
  static DeferredNotices* create(AudioUnitBase& owner, unsigned paramCount);

  // Any thread, the render thread included. An ID at or beyond the parameter count is ignored.
  void announceParameter(AudioUnitParameterID id) ORU_RTSAFE;
  void announceRenderError() ORU_RTSAFE;

  // Non-render thread, once, before the owner is destroyed: no announcement reaches the owner's
  // listeners after it returns. A run under way on another thread is waited for; one under way on this
  // thread (a listener closing the instance) stops after the listener returns.
  void detach() noexcept;

  // For std::unique_ptr.
  struct Detach {
    void operator()(DeferredNotices* notices) const noexcept { notices->detach(); }
  };

  DeferredNotices(const DeferredNotices&) = delete;
  DeferredNotices& operator=(const DeferredNotices&) = delete;
  DeferredNotices(DeferredNotices&&) = delete;
  DeferredNotices& operator=(DeferredNotices&&) = delete;

 private:
  DeferredNotices(AudioUnitBase& owner, unsigned paramCount);
  ~DeferredNotices() = default;

  void request(std::size_t slot) ORU_RTSAFE;
  void release() noexcept;
  // The wake-up's work, on the main thread.
  static void run(void* self);
  void announcePending();

  // First member: the queue's pointer to the wake-up is the allocation's.
  oru_dispatch_work_t wakeUp{};
  dispatch_queue_t queue;
  // One word per parameter, then one for the render error: the ticket of the latest request, 0 when none
  // is pending. Tickets count up, so they order the announcements.
  std::vector<std::atomic<std::uint64_t>> pending;
  std::atomic<std::uint64_t> nextTicket{1};
  std::atomic<bool> posted{false};        // the wake-up is queued and has not started to run
  std::atomic<unsigned> references{1};    // the owner's, and one per posted wake-up
  std::recursive_mutex ownerLock;         // main thread and the owner's destructor only, never render
  AudioUnitBase* owner;                   // null once detached; guarded by ownerLock
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace oru
