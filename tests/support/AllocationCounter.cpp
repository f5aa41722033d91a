/*
 * Adds to a shared total whenever a thread that has switched counting on enters an allocation
 * function, and reports the growth of that total since an AllocationCount was constructed.
 * Requests arrive either through a sanitizer hook or through replacements for the C allocation
 * functions, chosen at compile time. The global operator new forms end in those same functions, so
 * C and C++ allocations meet in one counter. Constructing an AllocationCount raises the thread's
 * flag and destroying it lowers the flag.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// The sanitizers own malloc: count through their hooks instead of replacing it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Set for the thread sanitizer as well as the address sanitizer, so it selects the hook path for
// both; ORU_TEST_TSAN marks the narrower case.
#define ORU_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORU_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORU_TEST_TSAN 1
#endif
#endif

namespace {

std::atomic<long> gAllocations{0};
thread_local bool tCounting = false;

// Relaxed order is enough because the counter is only a number and publishes no other data between
// threads.
void noteAllocation() noexcept {
  if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef ORU_TEST_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void mallocHook(const volatile void*, std::size_t) { noteAllocation(); }
void freeHook(const volatile void*) {}
// Runs during static initialization; a result of 0 means the hooks were not installed, and
// allocationCountingWorks() then reports false.
const bool gHooked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0;
}  // namespace

#else

extern "C" {
// The C library's own entry points; forwarding to plain malloc from the replacement below would
// call itself without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
// Counts one for each call, even if the block is resized in place.
void* realloc(void* p, std::size_t size) {
  noteAllocation();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  // The error is the return value, and *out is left untouched on failure.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {
const bool gHooked = true;
}  // namespace

#endif

// Every replaceable allocation function ends in malloc or aligned_alloc, so one count covers them.
namespace {
void* allocate(std::size_t size) {
  // malloc(0) may return null, which would be mistaken for exhaustion, so an empty request asks
  // for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
#ifdef ORU_TEST_TSAN
  noteAllocation();  // the thread sanitizer's aligned allocators do not call the malloc hooks
#endif
  const auto a = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires: 20
  // bytes at alignment 16 become (20 + 15) / 16 * 16 = 32, and 0 bytes become 16.
  void* p = std::aligned_alloc(a, (std::max(size, std::size_t{1}) + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program, so bad_alloc becomes the
  // null that nothrow callers expect.
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return operator new(size, alignment, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace oru::test {

bool allocationCountingWorks() noexcept {
  if (!gHooked) return false;
  const AllocationCount counting;
  // The volatile pointer keeps the compiler from removing the malloc and free pair, which would
  // leave nothing to count.
  void* volatile p = std::malloc(16);
  std::free(p);
  return counting.count() >= 1;
}

AllocationCount::AllocationCount() noexcept : start(gAllocations.load()) { tCounting = true; }
// Clears the flag rather than restoring an earlier value, so a second object on the same thread,
// including the one in allocationCountingWorks(), ends counting for the first.
AllocationCount::~AllocationCount() { tCounting = false; }
long AllocationCount::count() const noexcept { return gAllocations.load() - start; }

}  // namespace oru::test
