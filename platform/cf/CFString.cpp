// CFString: immutable UTF-8 text. ASCII and UTF-8 are the encodings this layer speaks; constant strings
// (CFSTR) are interned once per distinct text and live for the whole process.
#include "CFStringObject.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace oru::cf {

CFIndex utf16Length(std::string_view text) noexcept {
  CFIndex units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned lead = *p;
    if (lead < 0x80) {
      ++p;
      ++units;
      continue;
    }
    // Payload bits of the lead byte, continuation bytes, and the smallest code point that needs them
    // (anything below is an overlong form).
    int extra = 0;
    unsigned code = 0;
    unsigned smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
      smallest = 0x10000;
    } else {
      return -1;  // a continuation byte or 0xF8..0xFF where a character must start
    }
    if (end - p <= extra) return -1;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return -1;
      code = (code << 6) | (p[i] & 0x3Fu);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    units += code >= 0x10000 ? 2 : 1;  // a supplementary character is a surrogate pair in UTF-16
    p += extra + 1;
  }
  return units;
}

String::String(std::string_view text, CFIndex units, Lifetime lifetime)
    : Object(kTypeID, lifetime), utf8(text), utf16Units(units) {}

CFStringRef String::create(std::string_view text) noexcept {
  const CFIndex units = utf16Length(text);
  if (units < 0) return nullptr;
  try {
    return toRef<CFStringRef>(new String(text, units, Lifetime::Counted));
  } catch (...) {
    return nullptr;
  }
}

const String* String::createImmortal(std::string_view text) noexcept {
  const CFIndex units = utf16Length(text);
  if (units < 0) return nullptr;
  try {
    return new String(text, units, Lifetime::Immortal);
  } catch (...) {
    return nullptr;
  }
}

bool String::equal(const Object& other) const noexcept {
  return utf8 == static_cast<const String&>(other).utf8;
}

CFHashCode String::hash() const noexcept {
  // FNV-1a over the UTF-8 bytes.
  CFHashCode h = 14695981039346656037ull;
  for (const char c : utf8) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace oru::cf

namespace {

using oru::cf::as;
using oru::cf::String;

bool isSupported(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII;
}

bool isASCII(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

CFStringRef createInEncoding(std::string_view text, CFStringEncoding encoding) {
  if (!isSupported(encoding)) return nullptr;
  if (encoding == kCFStringEncodingASCII && !isASCII(text)) return nullptr;
  return String::create(text);
}

// The interned constant strings, keyed by their own text. Never destroyed, so constant strings stay valid
// during static destruction too.
struct ConstantTable {
  std::mutex lock;
  std::unordered_map<std::string_view, const String*> strings;
};

ConstantTable& constants() {
  static auto* table = new ConstantTable;
  return *table;
}

}  // namespace

CFTypeID CFStringGetTypeID(void) { return String::kTypeID; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  return createInEncoding(cStr, encoding);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes));
  // An external representation may start with a byte-order mark, which is not part of the text.
  constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  if (isExternalRepresentation && encoding == kCFStringEncodingUTF8 && text.starts_with(kBOM)) {
    text.remove_prefix(kBOM.size());
  }
  return createInEncoding(text, encoding);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  // Strings are immutable: the copy is the same object.
  if (!as<String>(str)) return nullptr;
  return static_cast<CFStringRef>(CFRetain(str));
}

CFIndex CFStringGetLength(CFStringRef str) {
  const String* s = as<String>(str);
  return s ? s->length() : 0;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (!buffer || bufferSize <= 0) return false;
  buffer[0] = '\0';
  const String* s = as<String>(str);
  if (!s || !isSupported(encoding)) return false;
  if (encoding == kCFStringEncodingASCII && !s->isASCII()) return false;
  const std::string& text = s->text();
  if (text.size() >= static_cast<size_t>(bufferSize)) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
  const String* s = as<String>(str);
  if (!s || encoding != kCFStringEncodingUTF8) return nullptr;
  return s->text().c_str();
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return kCFNotFound;
  switch (encoding) {
    case kCFStringEncodingASCII:
      return length;
    case kCFStringEncodingUTF8:
      // A UTF-16 unit takes at most 3 bytes (a surrogate pair, 2 units, takes 4).
      return length > std::numeric_limits<CFIndex>::max() / 3 ? kCFNotFound : length * 3;
    default:
      return kCFNotFound;
  }
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  if (!cStr) return nullptr;
  const std::string_view text(cStr);
  ConstantTable& table = constants();
  const std::lock_guard<std::mutex> guard(table.lock);
  if (const auto found = table.strings.find(text); found != table.strings.end()) {
    return oru::cf::toRef<CFStringRef>(found->second);
  }
  const String* str = String::createImmortal(text);
  if (!str) return nullptr;
  try {
    table.strings.emplace(str->text(), str);
  } catch (...) {
    delete str;
    return nullptr;
  }
  return oru::cf::toRef<CFStringRef>(str);
}
