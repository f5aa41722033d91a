// Property lists on libplist: XML or binary bytes to a tree of CF objects and back. libplist stores
// integers as unsigned 64-bit values; ours are signed, so they cross as the same 64 bits. Dictionaries are
// written with their keys sorted, as the platform writes them, so equal trees give equal bytes.
#include "CFContainers.h"
#include "CFErrorObject.h"
#include "CFStringObject.h"
#include "PropertyListShape.h"

#include <oru/CFRef.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using oru::CFRef;
using oru::cf::kMaxPropertyListDepth;
using oru::cf::String;

// How far a binary list may expand through shared objects: objects in all, and string and data bytes
// beyond the input's own size.
constexpr uint64_t kMaxBinaryObjects = uint64_t{1} << 21;
// This is 256 MiB, or 268,435,456 bytes, and it comes on top of the input's length: a 1,000-byte
// binary list may expand to 268,436,456 bytes of strings and data.
constexpr uint64_t kMaxBinaryPayloadGrowth = uint64_t{256} << 20;

// plist_free on a root frees the whole tree beneath it, so a Node must own only a root. Once a
// node is attached to a parent it has to be released from its Node, or it would be freed twice.
struct PlistFree {
  void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Memory that libplist hands out with malloc.
struct MallocFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
using Malloced = std::unique_ptr<char, MallocFree>;

// A null error means the caller does not want the reason. The functions below call this only on
// their failure paths and leave *error untouched on success, so the returned reference is what
// tells the two apart.
void report(CFErrorRef* error, CFIndex code, std::string_view description) noexcept {
  if (error) *error = oru::cf::createError(code, description);
}

// libplist to CF ------------------------------------------------------------------------------------------

struct ReadOptions {
  bool mutableContainers;
  // Applies to data only. Strings and numbers come out the same whatever the options say.
  bool mutableLeaves;
};

// Skip means the node has no CF counterpart: a container drops that entry and goes on, while at
// the root it counts as a failure. Fail abandons the whole tree. The out reference is to be used
// only with Value.
enum class Read { Value, Skip, Fail };

// The recursion runs through here, since the container readers call back for each child. The depth
// is the number of containers around the node, 0 for the root.
Read readNode(plist_t node, int depth, const ReadOptions& options, CFRef<CFTypeRef>& out);

// Children are read first and held in items, then the CF array is built over them in one go. A
// skipped element leaves no gap: an integer, a date and a string give an array of two, so
// positions can differ from those in the input.
Read readArray(plist_t node, int depth, const ReadOptions& options, CFRef<CFTypeRef>& out) {
  std::vector<CFRef<CFTypeRef>> items;
  items.reserve(plist_array_get_size(node));
  // Iterating is linear; indexing a long libplist array is not.
  plist_array_iter iter = nullptr;
  plist_array_new_iter(node, &iter);
  // The iterator is an untyped block, cast to char only to fit Malloced, so that every return
  // below frees it.
  const Malloced iterOwner(static_cast<char*>(iter));
  if (!iter) return Read::Fail;
  for (;;) {
    plist_t element = nullptr;
    plist_array_next_item(node, iter, &element);
    if (!element) break;
    CFRef<CFTypeRef> item;
    const Read r = readNode(element, depth + 1, options, item);
    if (r == Read::Fail) return Read::Fail;
    if (r == Read::Value) items.push_back(std::move(item));
  }
  // Borrowed pointers: items still owns the objects and must outlive the creation of the array,
  // which takes references of its own through its callbacks.
  std::vector<const void*> values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(item.get());
  if (options.mutableContainers) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, static_cast<CFIndex>(values.size()),
                                                   &kCFTypeArrayCallBacks);
    if (!array) return Read::Fail;
    // Ownership moves to out before anything is appended, so the early return below does not leak
    // the array.
    out.reset(array);
    for (const void* v : values) CFArrayAppendValue(array, v);
    // Appending returns nothing, so a count that falls short is the only sign that an element was
    // not added.
    if (CFArrayGetCount(array) != static_cast<CFIndex>(values.size())) return Read::Fail;
  } else {
    out.reset(CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks));
  }
  return out ? Read::Value : Read::Fail;
}

// Keys and values are two parallel lists, and entry i of one belongs to entry i of the other. They
// grow together, after both halves of an entry exist, so a skipped value takes its key with it.
Read readDictionary(plist_t node, int depth, const ReadOptions& options, CFRef<CFTypeRef>& out) {
  std::vector<CFRef<CFTypeRef>> keys;
  std::vector<CFRef<CFTypeRef>> values;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  // Fetching a key asserts that it has no zero byte; the checks before parsing have made sure of that.
  const Malloced iterOwner(static_cast<char*>(iter));
  if (!iter) return Read::Fail;
  for (;;) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &rawKey, &item);
    const Malloced key(rawKey);
    // A missing item marks the end of the dictionary. An item without a key is a failure instead,
    // which is why the item is tested first.
    if (!item) break;
    if (!key) return Read::Fail;
    CFRef<CFTypeRef> value;
    const Read r = readNode(item, depth + 1, options, value);
    if (r == Read::Fail) return Read::Fail;
    if (r == Read::Skip) continue;
    // String::create also checks the UTF-8, so one malformed key fails the whole read.
    CFRef<CFTypeRef> keyString(String::create(key.get()));
    if (!keyString) return Read::Fail;
    keys.push_back(std::move(keyString));
    values.push_back(std::move(value));
  }
  std::vector<const void*> rawKeys;
  std::vector<const void*> rawValues;
  rawKeys.reserve(keys.size());
  rawValues.reserve(values.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    rawKeys.push_back(keys[i].get());
    rawValues.push_back(values[i].get());
  }
  // A key given twice (binary input can) keeps its last value.
  CFRef<CFDictionaryRef> dict(CFDictionaryCreate(nullptr, rawKeys.data(), rawValues.data(),
                                                 static_cast<CFIndex>(keys.size()), &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
  if (!dict) return Read::Fail;
  // The mutable form is copied from the finished dictionary, so duplicate keys are settled the
  // same way in both forms. Capacity 0 sets no limit on later growth.
  if (options.mutableContainers) {
    out.reset(CFDictionaryCreateMutableCopy(nullptr, 0, dict.get()));
  } else {
    out.reset(dict.release());
  }
  return out ? Read::Value : Read::Fail;
}

Read readData(plist_t node, const ReadOptions& options, CFRef<CFTypeRef>& out) {
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);  // the node's own buffer
  // The length arrives unsigned and must fit the signed CFIndex. A null pointer is accepted with
  // length 0, which is empty data.
  if (length > static_cast<uint64_t>(std::numeric_limits<CFIndex>::max()) || (!bytes && length > 0)) {
    return Read::Fail;
  }
  const auto* data = reinterpret_cast<const UInt8*>(bytes);
  const auto size = static_cast<CFIndex>(length);
  if (options.mutableLeaves) {
    CFMutableDataRef mutableData = CFDataCreateMutable(nullptr, 0);
    out.reset(mutableData);
    if (mutableData) CFDataAppendBytes(mutableData, data, size);
    if (CFDataGetLength(mutableData) != size) return Read::Fail;
  } else {
    out.reset(CFDataCreate(nullptr, data, size));
  }
  return out ? Read::Value : Read::Fail;
}

Read readNode(plist_t node, int depth, const ReadOptions& options, CFRef<CFTypeRef>& out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      // The two booleans are shared objects, so out takes a reference to one instead of creating a
      // value.
      out = CFRef<CFTypeRef>::retain(b ? kCFBooleanTrue : kCFBooleanFalse);
      return Read::Value;
    }
    case PLIST_UINT: {
      uint64_t bits = 0;
      plist_get_uint_val(node, &bits);
      // For example, 18446744073709551615 has all bits set and becomes -1, and values from
      // 9223372036854775808 upwards come out negative.
      const auto value = static_cast<SInt64>(bits);  // the same 64 bits, read as signed
      out.reset(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
      return out ? Read::Value : Read::Fail;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      out.reset(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
      return out ? Read::Value : Read::Fail;
    }
    case PLIST_STRING: {
      // The node's own buffer and length (plist_get_string_val would copy, and assert on a zero byte).
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (!text) return Read::Fail;
      out.reset(String::create(std::string_view(text, static_cast<size_t>(length))));  // null if not UTF-8
      return out ? Read::Value : Read::Fail;
    }
    case PLIST_DATA:
      return readData(node, options, out);
    case PLIST_ARRAY:
      // Containers may sit at depths 0 to kMaxPropertyListDepth - 1, so exactly that many can be
      // nested. A plain value inside the innermost one is still read, because only containers are
      // checked.
      if (depth >= kMaxPropertyListDepth) return Read::Fail;
      return readArray(node, depth, options, out);
    case PLIST_DICT:
      if (depth >= kMaxPropertyListDepth) return Read::Fail;
      return readDictionary(node, depth, options, out);
    default:
      // Dates, binary UIDs and anything newer: no CF type here.
      return Read::Skip;
  }
}

// CF to libplist -------------------------------------------------------------------------------------------

Node writeNode(CFTypeRef value, int depth);

// writeNode reads a type ID through each element, so an array that does not hold CF objects has to
// be refused before the loop. The depth limit also ends the recursion when a mutable array
// contains itself.
Node writeArray(CFArrayRef array, int depth) {
  if (depth >= kMaxPropertyListDepth || !oru::cf::holdsObjects(array)) return nullptr;
  Node node(plist_new_array());
  if (!node) return nullptr;
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    Node item = writeNode(CFArrayGetValueAtIndex(array, i), depth + 1);
    // Writing never skips: one value that cannot be converted fails the whole tree, and the Nodes
    // built so far free themselves on the way out.
    if (!item) return nullptr;
    plist_array_append_item(node.get(), item.release());
  }
  return node;
}

// The keys and values stay in the order the dictionary gives them, and only a list of indexes is
// sorted, so each pair stays matched. Both vectors borrow from dict.
Node writeDictionary(CFDictionaryRef dict, int depth) {
  if (depth >= kMaxPropertyListDepth || !oru::cf::holdsObjects(dict)) return nullptr;
  const auto count = static_cast<size_t>(CFDictionaryGetCount(dict));
  std::vector<const void*> keys(count);
  std::vector<const void*> values(count);
  CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) {
    // Keys must be strings that a C string can carry.
    const String* key = oru::cf::as<String>(keys[i]);
    if (!key || key->text().find('\0') != std::string::npos) return nullptr;
    order[i] = i;
  }
  // Dereferences without a null check, relying on the loop above having proved that every key is a
  // String.
  const auto text = [&keys](size_t i) -> const std::string& { return oru::cf::as<String>(keys[i])->text(); };
  // The order is by bytes, not by language or numeric value: "B" comes before "a", and "a10"
  // before "a9".
  std::sort(order.begin(), order.end(), [&text](size_t a, size_t b) { return text(a) < text(b); });
  Node node(plist_new_dict());
  if (!node) return nullptr;
  for (const size_t i : order) {
    Node item = writeNode(values[i], depth + 1);
    if (!item) return nullptr;
    plist_dict_set_item(node.get(), text(i).c_str(), item.release());
  }
  return node;
}

Node writeNode(CFTypeRef value, int depth) {
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) {
    const std::string& text = oru::cf::as<String>(value)->text();
    // plist_new_string stops at the first zero byte, so such a text would be cut short without
    // notice. It is refused instead.
    if (text.find('\0') != std::string::npos) return nullptr;
    return Node(plist_new_string(text.c_str()));
  }
  if (type == CFNumberGetTypeID()) {
    const auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double d = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &d);
      return Node(plist_new_real(d));
    }
    SInt64 i = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &i);
    return Node(plist_new_uint(static_cast<uint64_t>(i)));
  }
  if (type == CFBooleanGetTypeID()) return Node(plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value))));
  if (type == CFDataGetTypeID()) {
    const auto data = static_cast<CFDataRef>(value);
    // Empty data may have no buffer. kEmpty then gives libplist a valid pointer to go with the
    // length of 0.
    const UInt8* bytes = CFDataGetBytePtr(data);
    static const char kEmpty[1] = {};
    return Node(plist_new_data(bytes ? reinterpret_cast<const char*>(bytes) : kEmpty,
                               static_cast<uint64_t>(CFDataGetLength(data))));
  }
  if (type == CFArrayGetTypeID()) return writeArray(static_cast<CFArrayRef>(value), depth);
  if (type == CFDictionaryGetTypeID()) return writeDictionary(static_cast<CFDictionaryRef>(value), depth);
  return nullptr;  // NULL, or a type a property list cannot hold
}

// The vectors in writeDictionary can throw when memory runs out. Exceptions end here as a null
// Node, so the callers need no try block of their own.
Node toNode(CFPropertyListRef plist) noexcept {
  try {
    return writeNode(plist, 0);
  } catch (...) {
    return nullptr;
  }
}

// The size is narrowed to 32 bits, so the caller must have limited it first. When libplist rejects
// the input, root stays null and the Node is empty. Copying the text can throw, so this belongs
// inside a try block.
Node parse(std::string_view bytes, bool binary) {
  plist_t root = nullptr;
  if (binary) {
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  } else {
    // libplist is handed a zero-terminated copy, so no parser path can read past the end.
    const std::string text(bytes);
    plist_from_xml(text.c_str(), static_cast<uint32_t>(text.size()), &root);
  }
  return Node(root);
}

}  // namespace

// The steps go from cheap to costly: type, length, shape, parsing, conversion. On success the
// caller owns the result.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
  if (CFGetTypeID(data) != CFDataGetTypeID()) {
    report(error, kCFPropertyListReadCorruptError, "No data to read a property list from.");
    return nullptr;
  }
  const CFIndex length = CFDataGetLength(data);
  // libplist takes 32-bit lengths. Without this limit, an input of 4294967296 bytes would be
  // passed on as length 0.
  if (length == 0 || static_cast<uint64_t>(length) > std::numeric_limits<uint32_t>::max()) {
    report(error, kCFPropertyListReadCorruptError, "The property list is empty or too large.");
    return nullptr;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(length));
  // These eight bytes alone decide the route. Anything else is treated as XML and has to pass the
  // XML checks.
  const bool binary = bytes.starts_with("bplist00");
  // Shared objects may expand a binary list beyond its own size, but only by so much.
  const oru::cf::BinaryLimits limits{kMaxPropertyListDepth, kMaxBinaryObjects,
                                     static_cast<uint64_t>(length) + kMaxBinaryPayloadGrowth};
  // Must run before parse: readDictionary depends on it for keys without zero bytes, and the
  // limits have to hold before libplist builds its tree.
  const bool shapeOK = binary ? oru::cf::binaryShapeWithin(bytes, limits)
                              : oru::cf::xmlShapeWithin(bytes, kMaxPropertyListDepth);
  if (!shapeOK) {
    report(error, kCFPropertyListReadCorruptError, "The property list is malformed, nested too deeply or too large.");
    return nullptr;
  }
  try {
    // The libplist tree is freed when this block ends, so the CF objects must hold copies of its
    // text and data, never pointers into it.
    const Node root = parse(bytes, binary);
    if (!root) {
      report(error, kCFPropertyListReadCorruptError, "The data is not a property list.");
      return nullptr;
    }
    // Any option other than immutable makes the containers mutable, but data becomes mutable only
    // for the exact containers-and-leaves value.
    const ReadOptions readOptions{options != kCFPropertyListImmutable,
                                  options == kCFPropertyListMutableContainersAndLeaves};
    CFRef<CFTypeRef> result;
    // Skip is an error here too: a list that consists of a single date has nothing to return.
    if (readNode(root.get(), 0, readOptions, result) != Read::Value) {
      report(error, kCFPropertyListReadCorruptError, "The property list holds a value that cannot be read.");
      return nullptr;
    }
    // Written only once the read has succeeded, so a failed call leaves the caller's variable as
    // it was.
    if (format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return result.release();
  } catch (...) {
    report(error, kCFPropertyListReadCorruptError, "Out of memory reading the property list.");
    return nullptr;
  }
}

// Conversion to a libplist tree comes first and serialization second, each with its own error
// text. No options are supported, so any nonzero value is refused.
CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags options, CFErrorRef* error) {
  if ((format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) || options != 0) {
    report(error, kCFPropertyListWriteStreamError, "Only XML and binary property lists can be written.");
    return nullptr;
  }
  const Node root = toNode(propertyList);
  if (!root) {
    report(error, kCFPropertyListWriteStreamError, "The object is not a valid property list.");
    return nullptr;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  const bool xml = format == kCFPropertyListXMLFormat_v1_0;
  if (xml) {
    plist_to_xml(root.get(), &bytes, &length);
  } else {
    plist_to_bin(root.get(), &bytes, &length);
  }
  // CFDataCreate copies the bytes, so the libplist buffer can be freed right after, whether or not
  // the copy succeeded.
  CFDataRef data = bytes ? CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), length) : nullptr;
  // Each writer's buffer goes back through the free function that belongs to it.
  if (bytes) xml ? plist_to_xml_free(bytes) : plist_to_bin_free(bytes);
  if (!data) report(error, kCFPropertyListWriteStreamError, "The property list could not be written.");
  return data;
}

// Validity is found by trial: the whole tree is converted as for writing and then thrown away, so
// the call costs about as much as that conversion. The format must be one of the two, but does not
// otherwise affect the answer. Running out of memory also gives false.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
  return toNode(plist) != nullptr;
}
