// The CFString object (private to the library): immutable, valid UTF-8, with its length in UTF-16 code
// units computed once. Other CF types and the property-list code build and read strings through it.
#pragma once

#include "CFObject.h"

#include <string>
#include <string_view>

namespace oru::cf {

// The number of UTF-16 code units of text, or -1 when text is not valid UTF-8 (overlong forms, surrogate
// code points, values above U+10FFFF and cut sequences are invalid; U+0000 is valid).
CFIndex utf16Length(std::string_view text) noexcept;

class String final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kStringTypeID;

  // A new string (one reference, the caller's) of text, or null when text is not valid UTF-8 or memory
  // runs out. Never throws.
  static CFStringRef create(std::string_view text) noexcept;
  // A string that is never freed (CFRetain and CFRelease leave it alone), for the constant-string table.
  static const String* createImmortal(std::string_view text) noexcept;

  const std::string& text() const noexcept { return utf8; }
  CFIndex length() const noexcept { return utf16Units; }
  // Valid UTF-8 has as many bytes as UTF-16 units only when every character is a single byte.
  bool isASCII() const noexcept { return static_cast<size_t>(utf16Units) == utf8.size(); }

  bool equal(const Object& other) const noexcept override;
  CFHashCode hash() const noexcept override;

 private:
  String(std::string_view text, CFIndex utf16Units, Lifetime lifetime);

  const std::string utf8;
  const CFIndex utf16Units;
};

}  // namespace oru::cf
