// Marks and helpers for code that runs on the host's render thread. Header-only: the engine uses it
// without linking the rest of the platform layer.
#pragma once

#include <atomic>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ORU_HAS_MXCSR 1
#endif

// A function that runs on the render thread: it never allocates, locks, logs, throws or waits.
#define ORU_RTSAFE noexcept

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

namespace oru {

// Switches the processor to flush denormal results to zero and treat denormal inputs as zero for the
// guard's lifetime (x86: MXCSR bits 0x8000 and 0x0040), then restores the previous control state.
class FlushToZeroGuard {
 public:
  FlushToZeroGuard() noexcept {
#ifdef ORU_HAS_MXCSR
    saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8000u | 0x0040u);
#endif
  }
  ~FlushToZeroGuard() {
#ifdef ORU_HAS_MXCSR
    _mm_setcsr(saved);
#endif
  }
  FlushToZeroGuard(const FlushToZeroGuard&) = delete;
  FlushToZeroGuard& operator=(const FlushToZeroGuard&) = delete;

 private:
  unsigned saved = 0;
};

}  // namespace oru
