// Deferred announcements: the pending words and the one wake-up of the main queue, its run on the main
// thread, and the shared lifetime with the instance.
#include "DeferredNotices.h"

#include "AudioUnitBase.h"

#include <algorithm>
#include <utility>

namespace oru {

DeferredNotices* DeferredNotices::create(AudioUnitBase& owner, unsigned paramCount) {
  return new DeferredNotices(owner, paramCount);
}

DeferredNotices::DeferredNotices(AudioUnitBase& unit, unsigned paramCount)
    // Made here, off the render thread: the queue's first use allocates it.
    : queue(dispatch_get_main_queue()), pending(std::size_t{paramCount} + 1), owner(&unit) {
  oru_dispatch_work_init(&wakeUp, this, &DeferredNotices::run);
}

void DeferredNotices::announceParameter(AudioUnitParameterID id) ORU_RTSAFE {
  if (id < pending.size() - 1) request(id);
}

void DeferredNotices::announceRenderError() ORU_RTSAFE { request(pending.size() - 1); }

// The ticket replaces any earlier one: an exchange always sees the latest word, so either this request
// finds one pending that the next run takes, or it finds none and makes sure a wake-up follows. A run
// re-arms the wake-up before it takes the words, so a request it misses posts the wake-up again.
void DeferredNotices::request(std::size_t slot) ORU_RTSAFE {
  const std::uint64_t ticket = nextTicket.fetch_add(1, std::memory_order_relaxed);
  if (pending[slot].exchange(ticket, std::memory_order_acq_rel) != 0) return;
  if (posted.exchange(true, std::memory_order_acq_rel)) return;
  // The queue's reference, taken before the queue can run the wake-up and let go of it.
  references.fetch_add(1, std::memory_order_relaxed);
  oru_dispatch_post_work(queue, &wakeUp);
}

void DeferredNotices::run(void* self) {
  auto* notices = static_cast<DeferredNotices*>(self);
  notices->posted.exchange(false, std::memory_order_acq_rel);
  try {
    notices->announcePending();
  } catch (...) {
    // Out of memory for the list of announcements: they are lost, never thrown into the queue.
  }
  notices->release();
}

void DeferredNotices::announcePending() {
  std::vector<std::pair<std::uint64_t, std::size_t>> due;  // ticket, slot
  for (std::size_t slot = 0; slot < pending.size(); ++slot) {
    if (const std::uint64_t ticket = pending[slot].exchange(0, std::memory_order_acq_rel); ticket != 0)
      due.emplace_back(ticket, slot);
  }
  std::sort(due.begin(), due.end());

  const std::lock_guard<std::recursive_mutex> guard(ownerLock);
  const std::size_t renderErrorSlot = pending.size() - 1;
  for (const auto& [ticket, slot] : due) {
    // Checked before every call: a listener may close the instance.
    if (owner == nullptr) return;
    if (slot == renderErrorSlot) {
      owner->notify(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0);
    } else {
      const AudioUnitParameter parameter{owner->hostInstance(), static_cast<AudioUnitParameterID>(slot),
                                         kAudioUnitScope_Global, 0};
      AUParameterListenerNotify(nullptr, nullptr, &parameter);
    }
  }
}

void DeferredNotices::detach() noexcept {
  {
    const std::lock_guard<std::recursive_mutex> guard(ownerLock);
    owner = nullptr;
  }
  oru_dispatch_work_retire(&wakeUp);
  release();
}

void DeferredNotices::release() noexcept {
  if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace oru
