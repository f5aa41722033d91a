// CFArray: an ordered list of pointers whose ownership the callbacks record decides. With the CF type
// callbacks the array retains what it holds and compares elements with CFEqual; without callbacks the
// elements are plain pointers, compared by address and never touched.
#include "CFContainers.h"
#include "CFObject.h"

#include <vector>

namespace {

using oru::cf::Object;

const void* retainValue(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalValues(const void* a, const void* b) { return CFEqual(a, b); }

class Array final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kArrayTypeID;

  Array(const CFArrayCallBacks* elementCallBacks, bool canBeChanged)
      : Object(kTypeID),
        callBacks(elementCallBacks ? *elementCallBacks : CFArrayCallBacks{}),
        isMutable(canBeChanged) {}

  ~Array() override {
    if (callBacks.release) {
      for (const void* value : values) callBacks.release(kCFAllocatorDefault, value);
    }
  }

  // Room is made first, so an allocation failure leaves the array and the value untouched.
  void append(const void* value) {
    if (values.size() == values.capacity()) values.reserve(values.empty() ? 4 : 2 * values.size());
    values.push_back(callBacks.retain ? callBacks.retain(kCFAllocatorDefault, value) : value);
  }

  CFIndex count() const noexcept { return static_cast<CFIndex>(values.size()); }
  const void* at(CFIndex index) const noexcept {
    return index >= 0 && index < count() ? values[static_cast<size_t>(index)] : nullptr;
  }
  bool canChange() const noexcept { return isMutable; }
  bool retainsValues() const noexcept { return callBacks.retain != nullptr; }
  void reserve(size_t capacity) { values.reserve(capacity); }

  bool equal(const Object& other) const noexcept override {
    const auto& that = static_cast<const Array&>(other);
    if (values.size() != that.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      const void* a = values[i];
      const void* b = that.values[i];
      if (a != b && !(callBacks.equal && callBacks.equal(a, b))) return false;
    }
    return true;
  }

  // Equal arrays have equal counts; the elements need not be hashable.
  CFHashCode hash() const noexcept override { return values.size(); }

 private:
  const CFArrayCallBacks callBacks;
  const bool isMutable;
  std::vector<const void*> values;
};

// Capacity is a hint; a very large one reserves nothing up front.
constexpr CFIndex kMaxReservedCapacity = 1 << 16;

}  // namespace

bool oru::cf::holdsObjects(CFArrayRef array) noexcept {
  const Array* a = oru::cf::as<Array>(array);
  return a && a->retainsValues();
}

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, equalValues};

CFTypeID CFArrayGetTypeID(void) { return Array::kTypeID; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  if (numValues < 0 || (!values && numValues > 0)) return nullptr;
  Array* array = nullptr;
  try {
    array = new Array(callBacks, false);
    array->reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; i < numValues; ++i) array->append(values[i]);
  } catch (...) {
    if (array) CFRelease(oru::cf::toRef<CFTypeRef>(array));  // releases the values retained so far
    return nullptr;
  }
  return oru::cf::toRef<CFArrayRef>(array);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  if (capacity < 0) return nullptr;
  try {
    auto* array = new Array(callBacks, true);
    try {
      if (capacity <= kMaxReservedCapacity) array->reserve(static_cast<size_t>(capacity));
    } catch (...) {
      // Reserving is only a hint.
    }
    return oru::cf::toRef<CFMutableArrayRef>(array);
  } catch (...) {
    return nullptr;
  }
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  const Array* a = oru::cf::as<Array>(array);
  return a ? a->count() : 0;
}

// NULL for an index out of range.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  const Array* a = oru::cf::as<Array>(array);
  return a ? a->at(index) : nullptr;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  Array* a = oru::cf::asMutable<Array>(array);
  if (!a || !a->canChange()) return;
  try {
    a->append(value);
  } catch (...) {
    // Out of memory: the value is not added (and was not retained).
  }
}
