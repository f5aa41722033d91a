// CFData: a byte buffer, immutable or (CFDataCreateMutable) growing by appends up to an optional limit.
#include "CFObject.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using oru::cf::Object;

class Data final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kDataTypeID;

  // maxBytes 0: no limit.
  Data(bool canBeChanged, size_t maxBytes) : Object(kTypeID), isMutable(canBeChanged), limit(maxBytes) {}

  bool canChange() const noexcept { return isMutable; }
  CFIndex length() const noexcept { return static_cast<CFIndex>(bytes.size()); }
  const UInt8* data() const noexcept { return bytes.empty() ? nullptr : bytes.data(); }
  UInt8* data() noexcept { return bytes.empty() ? nullptr : bytes.data(); }

  // False, with nothing appended, when the limit would be passed. May throw std::bad_alloc, leaving the
  // bytes as they were.
  bool append(const UInt8* from, size_t n) {
    if (limit != 0 && n > limit - std::min(limit, bytes.size())) return false;
    const UInt8* begin = bytes.data();
    if (!bytes.empty() && std::less_equal<>()(begin, from) && std::less<>()(from, begin + bytes.size())) {
      // Appending part of itself: growing would move the source, so copy it out first.
      const std::vector<UInt8> copy(from, from + n);
      bytes.insert(bytes.end(), copy.begin(), copy.end());
    } else {
      bytes.insert(bytes.end(), from, from + n);
    }
    return true;
  }

  bool equal(const Object& other) const noexcept override {
    return bytes == static_cast<const Data&>(other).bytes;
  }

  // FNV-1a over the length and the first 80 bytes: enough to spread keys, cheap for large blobs.
  CFHashCode hash() const noexcept override {
    CFHashCode h = 14695981039346656037ull ^ bytes.size();
    const size_t n = std::min<size_t>(bytes.size(), 80);
    for (size_t i = 0; i < n; ++i) {
      h ^= bytes[i];
      h *= 1099511628211ull;
    }
    return h;
  }

 private:
  const bool isMutable;
  const size_t limit;
  std::vector<UInt8> bytes;
};

}  // namespace

CFTypeID CFDataGetTypeID(void) { return Data::kTypeID; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  Data* data = nullptr;
  try {
    data = new Data(false, 0);
    if (length > 0) data->append(bytes, static_cast<size_t>(length));
  } catch (...) {
    delete data;
    return nullptr;
  }
  return oru::cf::toRef<CFDataRef>(data);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  if (capacity < 0) return nullptr;
  try {
    return oru::cf::toRef<CFMutableDataRef>(new Data(true, static_cast<size_t>(capacity)));
  } catch (...) {
    return nullptr;
  }
}

// Nothing is appended to immutable data, past a mutable data's limit, or when memory runs out.
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
  Data* data = oru::cf::asMutable<Data>(theData);
  if (!data || !data->canChange() || length <= 0 || !bytes) return;
  try {
    data->append(bytes, static_cast<size_t>(length));
  } catch (...) {
    // Out of memory: the data is unchanged.
  }
}

CFIndex CFDataGetLength(CFDataRef theData) {
  const Data* data = oru::cf::as<Data>(theData);
  return data ? data->length() : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef theData) {
  const Data* data = oru::cf::as<Data>(theData);
  return data ? data->data() : nullptr;
}

// NULL for immutable data.
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
  Data* data = oru::cf::asMutable<Data>(theData);
  return data && data->canChange() ? data->data() : nullptr;
}
