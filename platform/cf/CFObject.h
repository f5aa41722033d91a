// The one base of every Core Foundation object of this platform layer (private to the library). A CF
// reference (CFTypeRef, CFStringRef, ...) is the address of an Object; each concrete type derives from
// Object once, takes its type ID from the table below and overrides equal and hash where its value
// matters.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <limits>

namespace oru::cf {

// Type IDs: one small number per type, never reused. 0 is no type (what CFGetTypeID gives for NULL). A new
// type takes the next free number here and returns it from its CF...GetTypeID.
enum : CFTypeID {
  kNotATypeID = 0,
  kStringTypeID = 1,
  kArrayTypeID = 2,
  kNumberTypeID = 3,
  kBooleanTypeID = 4,
  kDataTypeID = 5,
  kDictionaryTypeID = 6,
  kURLTypeID = 7,
  kErrorTypeID = 8,
};

// What CFGetRetainCount reports for an object that is never freed.
inline constexpr CFIndex kImmortalRetainCount = std::numeric_limits<CFIndex>::max();

class Object {
 public:
  virtual ~Object() = default;

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  Object(Object&&) = delete;
  Object& operator=(Object&&) = delete;

  CFTypeID typeID() const noexcept { return type; }
  // Value equality with an object of the same type ID (CFEqual checks the type first). The base compares
  // identity.
  virtual bool equal(const Object& other) const noexcept { return this == &other; }
  // Equal objects must hash alike. The base hashes the address.
  virtual CFHashCode hash() const noexcept { return reinterpret_cast<CFHashCode>(this); }

  // Any thread. Immortal objects ignore both.
  void retain() const noexcept {
    if (!immortal) count.fetch_add(1, std::memory_order_relaxed);
  }
  // True when this was the last reference: the caller then deletes the object.
  bool release() const noexcept {
    if (immortal) return false;
    return count.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  CFIndex retainCount() const noexcept {
    return immortal ? kImmortalRetainCount : count.load(std::memory_order_relaxed);
  }

 protected:
  enum class Lifetime { Counted, Immortal };
  // A new object holds one reference, its creator's.
  // constexpr so that the boolean singletons are constant-initialized, usable before any static
  // constructor runs.
  explicit constexpr Object(CFTypeID typeID, Lifetime lifetime = Lifetime::Counted) noexcept
      : type(typeID), immortal(lifetime == Lifetime::Immortal) {}

 private:
  const CFTypeID type;
  const bool immortal;
  mutable std::atomic<CFIndex> count{1};
};

static_assert(std::atomic<CFIndex>::is_always_lock_free);

// Conversions between references and objects. Every reference is made from an Object pointer, so going
// back through const void* is exact.
inline const Object* object(CFTypeRef ref) noexcept { return static_cast<const Object*>(ref); }

template <typename Ref>
Ref toRef(const Object* obj) noexcept {
  return reinterpret_cast<Ref>(const_cast<Object*>(obj));
}

// The object behind ref when it is a T (T::kTypeID), else null.
template <typename T>
const T* as(CFTypeRef ref) noexcept {
  const Object* obj = object(ref);
  return obj && obj->typeID() == T::kTypeID ? static_cast<const T*>(obj) : nullptr;
}

// The same for a mutable reference (CFMutable...Ref).
template <typename T>
T* asMutable(CFTypeRef ref) noexcept {
  return const_cast<T*>(as<T>(ref));
}

}  // namespace oru::cf
