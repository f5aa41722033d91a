// UTF-8 text in and out of Core Foundation strings, for the Foundation part of the AppKit stand-in.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <optional>
#include <string>
#include <string_view>

namespace appkit::detail {

// A new string with the bytes of text; null when they are not UTF-8.
inline oru::CFRef<CFStringRef> makeString(std::string_view text) {
  return oru::CFRef<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                         reinterpret_cast<const UInt8*>(text.data()),
                                                         static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8,
                                                         false));
}

// The UTF-8 text of value when it is a string; nothing for null or another type.
inline std::optional<std::string> textOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  const auto* string = static_cast<CFStringRef>(value);
  if (const char* bytes = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return std::string(bytes);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (size < 0) return std::nullopt;
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), size + 1, kCFStringEncodingUTF8)) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace appkit::detail
