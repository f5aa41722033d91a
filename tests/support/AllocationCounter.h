// Counts the heap allocations one thread makes. Linking AllocationCounter.cpp into a test program replaces
// the global operator new and delete in every form (they go through malloc); under AddressSanitizer the
// sanitizer's allocation hook counts malloc, calloc, realloc and the aligned forms, otherwise those are
// replaced too and forward to the C library's own entry points.
#pragma once

namespace oru::test {

// True when the counter is installed and sees allocations.
bool allocationCountingWorks() noexcept;

// Counts the allocations of the constructing thread for the object's lifetime. One at a time per thread.
class AllocationCount {
 public:
  AllocationCount() noexcept;
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Allocations so far.
  long count() const noexcept;

 private:
  long start;
};

}  // namespace oru::test
