// Owns one Core Foundation reference inside C++ code; releases it when it goes out of scope.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace oru {

template <typename Ref>
class CFRef {
 public:
  CFRef() = default;
  // Takes over a reference the caller owns (a Create or Copy result); null is allowed.
  explicit CFRef(Ref owned) noexcept : ref(owned) {}
  // Takes a new reference to an object owned elsewhere.
  static CFRef retain(Ref borrowed) noexcept {
    if (borrowed) CFRetain(borrowed);
    return CFRef(borrowed);
  }
  ~CFRef() { reset(); }
  CFRef(const CFRef& other) noexcept : ref(other.ref) {
    if (ref) CFRetain(ref);
  }
  CFRef& operator=(const CFRef& other) noexcept {
    CFRef copy(other);
    swap(copy);
    return *this;
  }
  CFRef(CFRef&& other) noexcept : ref(std::exchange(other.ref, nullptr)) {}
  CFRef& operator=(CFRef&& other) noexcept {
    CFRef moved(std::move(other));
    swap(moved);
    return *this;
  }

  Ref get() const noexcept { return ref; }
  explicit operator bool() const noexcept { return ref != nullptr; }
  // Gives the reference to the caller, who must release it.
  Ref release() noexcept { return std::exchange(ref, nullptr); }
  void reset(Ref other = nullptr) noexcept {
    if (ref) CFRelease(ref);
    ref = other;
  }
  void swap(CFRef& other) noexcept { std::swap(ref, other.ref); }

 private:
  Ref ref = nullptr;
};

}  // namespace oru
