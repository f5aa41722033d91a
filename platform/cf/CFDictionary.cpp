// CFDictionary: key-value pairs kept in insertion order, with a hash index for lookups. The callbacks
// records decide ownership and comparison: with the CF type callbacks keys and values are retained while
// held and keys compare with CFEqual and CFHash (strings by content); without callbacks they are plain
// pointers compared by address.
#include "CFContainers.h"
#include "CFObject.h"

#include <unordered_map>
#include <vector>

namespace {

using oru::cf::Object;

const void* retainValue(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseValue(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalValues(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode hashValue(const void* value) { return CFHash(value); }

// Our strings are immutable, so copying one is retaining it; CFStringCreateCopy says so itself.
const void* copyStringKey(CFAllocatorRef, const void* key) {
  if (CFGetTypeID(key) == CFStringGetTypeID()) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(key));
  return CFRetain(key);
}

// Capacity is a hint; a very large one reserves nothing up front.
constexpr CFIndex kMaxReservedCapacity = 1 << 16;

class Dictionary final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kDictionaryTypeID;

  struct Entry {
    const void* key;
    const void* value;
  };

  Dictionary(const CFDictionaryKeyCallBacks* keys, const CFDictionaryValueCallBacks* values, bool canBeChanged)
      : Object(kTypeID),
        keyCallBacks(keys ? *keys : CFDictionaryKeyCallBacks{}),
        valueCallBacks(values ? *values : CFDictionaryValueCallBacks{}),
        isMutable(canBeChanged) {}

  ~Dictionary() override {
    for (const Entry& e : entries) {
      if (keyCallBacks.release) keyCallBacks.release(kCFAllocatorDefault, e.key);
      if (valueCallBacks.release) valueCallBacks.release(kCFAllocatorDefault, e.value);
    }
  }

  const CFDictionaryKeyCallBacks& keyRecord() const noexcept { return keyCallBacks; }
  const CFDictionaryValueCallBacks& valueRecord() const noexcept { return valueCallBacks; }
  bool canChange() const noexcept { return isMutable; }
  CFIndex count() const noexcept { return static_cast<CFIndex>(entries.size()); }
  const std::vector<Entry>& all() const noexcept { return entries; }

  void reserve(size_t capacity) {
    entries.reserve(capacity);
    index.reserve(capacity);
  }

  const Entry* find(const void* key) const noexcept {
    const size_t at = position(key);
    return at == kAbsent ? nullptr : &entries[at];
  }

  // Adds the pair when the key is absent; replaces the value when it is present and replace is set (the
  // stored key object stays). Room is made before anything is retained, so std::bad_alloc leaves the
  // dictionary, the key and the value untouched.
  void put(const void* key, const void* value, bool replace) {
    if (const size_t at = position(key); at != kAbsent) {
      if (!replace) return;
      Entry& e = entries[at];
      const void* old = e.value;
      e.value = retained(value);  // before releasing the old one, which may be the same object
      if (valueCallBacks.release) valueCallBacks.release(kCFAllocatorDefault, old);
      return;
    }
    if (entries.size() == entries.capacity()) entries.reserve(entries.empty() ? 4 : 2 * entries.size());
    index.emplace(hashOf(key), entries.size());
    const void* k = keyCallBacks.retain ? keyCallBacks.retain(kCFAllocatorDefault, key) : key;
    entries.push_back({k, retained(value)});  // cannot throw: room was made above
  }

  // Never allocates: the later entries move down one place and their index slots are renumbered.
  void remove(const void* key) noexcept {
    const size_t at = position(key);
    if (at == kAbsent) return;
    const Entry gone = entries[at];
    eraseSlot(gone.key, at);
    for (size_t j = at + 1; j < entries.size(); ++j) {
      auto [first, last] = index.equal_range(hashOf(entries[j].key));
      for (auto it = first; it != last; ++it) {
        if (it->second == j) {
          it->second = j - 1;
          break;
        }
      }
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    if (keyCallBacks.release) keyCallBacks.release(kCFAllocatorDefault, gone.key);
    if (valueCallBacks.release) valueCallBacks.release(kCFAllocatorDefault, gone.value);
  }

  // Same count, and every key of this one maps in the other to an equal value.
  bool equal(const Object& other) const noexcept override {
    const auto& that = static_cast<const Dictionary&>(other);
    if (entries.size() != that.entries.size()) return false;
    for (const Entry& e : entries) {
      const Entry* match = that.find(e.key);
      if (!match) return false;
      if (match->value != e.value && !(valueCallBacks.equal && valueCallBacks.equal(e.value, match->value))) {
        return false;
      }
    }
    return true;
  }

  // Equal dictionaries have equal counts; the values need not be hashable.
  CFHashCode hash() const noexcept override { return entries.size(); }

 private:
  static constexpr size_t kAbsent = static_cast<size_t>(-1);

  CFHashCode hashOf(const void* key) const noexcept {
    return keyCallBacks.hash ? keyCallBacks.hash(key) : reinterpret_cast<CFHashCode>(key);
  }

  bool sameKey(const void* a, const void* b) const noexcept {
    return a == b || (keyCallBacks.equal && keyCallBacks.equal(a, b));
  }

  size_t position(const void* key) const noexcept {
    auto [first, last] = index.equal_range(hashOf(key));
    for (auto it = first; it != last; ++it) {
      if (sameKey(entries[it->second].key, key)) return it->second;
    }
    return kAbsent;
  }

  void eraseSlot(const void* key, size_t at) noexcept {
    auto [first, last] = index.equal_range(hashOf(key));
    for (auto it = first; it != last; ++it) {
      if (it->second == at) {
        index.erase(it);
        return;
      }
    }
  }

  const void* retained(const void* value) const {
    return valueCallBacks.retain ? valueCallBacks.retain(kCFAllocatorDefault, value) : value;
  }

  const CFDictionaryKeyCallBacks keyCallBacks;
  const CFDictionaryValueCallBacks valueCallBacks;
  const bool isMutable;
  std::vector<Entry> entries;
  std::unordered_multimap<CFHashCode, size_t> index;  // key hash -> position in entries
};

Dictionary* createFilled(const CFDictionaryKeyCallBacks* keyCallBacks,
                         const CFDictionaryValueCallBacks* valueCallBacks, bool canBeChanged, size_t capacity,
                         const void* const* keys, const void* const* values, size_t count) noexcept {
  Dictionary* dict = nullptr;
  try {
    dict = new Dictionary(keyCallBacks, valueCallBacks, canBeChanged);
    dict->reserve(capacity);
    for (size_t i = 0; i < count; ++i) dict->put(keys[i], values[i], true);
  } catch (...) {
    delete dict;  // releases what it holds so far
    return nullptr;
  }
  return dict;
}

}  // namespace

bool oru::cf::holdsObjects(CFDictionaryRef dictionary) noexcept {
  const Dictionary* d = oru::cf::as<Dictionary>(dictionary);
  return d && d->keyRecord().retain && d->valueRecord().retain;
}

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,           retainValue, releaseValue,
                                                                nullptr,     equalValues, hashValue};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,           copyStringKey, releaseValue,
                                                                      nullptr,     equalValues,   hashValue};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainValue, releaseValue, nullptr,
                                                                    equalValues};

CFTypeID CFDictionaryGetTypeID(void) { return Dictionary::kTypeID; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  if (numValues < 0 || (numValues > 0 && (!keys || !values))) return nullptr;
  const auto count = static_cast<size_t>(numValues);
  return oru::cf::toRef<CFDictionaryRef>(
      createFilled(keyCallBacks, valueCallBacks, false, count, keys, values, count));
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  if (capacity < 0) return nullptr;
  const size_t reserve = capacity <= kMaxReservedCapacity ? static_cast<size_t>(capacity) : 0;
  return oru::cf::toRef<CFMutableDictionaryRef>(
      createFilled(keyCallBacks, valueCallBacks, true, reserve, nullptr, nullptr, 0));
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef theDict) {
  const Dictionary* source = oru::cf::as<Dictionary>(theDict);
  if (!source || capacity < 0) return nullptr;
  const auto& entries = source->all();
  std::vector<const void*> keys;
  std::vector<const void*> values;
  try {
    keys.reserve(entries.size());
    values.reserve(entries.size());
  } catch (...) {
    return nullptr;
  }
  for (const auto& e : entries) {
    keys.push_back(e.key);
    values.push_back(e.value);
  }
  return oru::cf::toRef<CFMutableDictionaryRef>(createFilled(&source->keyRecord(), &source->valueRecord(), true,
                                                             entries.size(), keys.data(), values.data(),
                                                             entries.size()));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  const Dictionary* d = oru::cf::as<Dictionary>(theDict);
  return d ? d->count() : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  const Dictionary* d = oru::cf::as<Dictionary>(theDict);
  const Dictionary::Entry* e = d ? d->find(key) : nullptr;
  return e ? e->value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
  const Dictionary* d = oru::cf::as<Dictionary>(theDict);
  const Dictionary::Entry* e = d ? d->find(key) : nullptr;
  if (!e) return false;
  if (value) *value = e->value;
  return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  const Dictionary* d = oru::cf::as<Dictionary>(theDict);
  return d && d->find(key);
}

// Out of memory, or an immutable dictionary: nothing changes (and nothing is retained).
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  Dictionary* d = oru::cf::asMutable<Dictionary>(theDict);
  if (!d || !d->canChange()) return;
  try {
    d->put(key, value, true);
  } catch (...) {
    // Out of memory: the dictionary is unchanged.
  }
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  Dictionary* d = oru::cf::asMutable<Dictionary>(theDict);
  if (!d || !d->canChange()) return;
  try {
    d->put(key, value, false);
  } catch (...) {
    // Out of memory: the dictionary is unchanged.
  }
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
  Dictionary* d = oru::cf::asMutable<Dictionary>(theDict);
  if (d && d->canChange()) d->remove(key);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
  const Dictionary* d = oru::cf::as<Dictionary>(theDict);
  if (!d) return;
  size_t i = 0;
  for (const auto& e : d->all()) {
    if (keys) keys[i] = e.key;
    if (values) values[i] = e.value;
    ++i;
  }
}
