// Checks run on property-list bytes before libplist parses them (private to the library). libplist
// recurses once per level of nesting and, for binary input, expands every reference to a shared object
// into a copy, so a small hostile file can overflow the stack or take all memory; and it aborts (an
// assertion) when asked for a key that holds a zero character. These checks rule all three out without
// parsing the values.
#pragma once

#include <cstdint>
#include <string_view>

namespace oru::cf {

// The most dictionaries and arrays a property list may nest, in and out.
inline constexpr int kMaxPropertyListDepth = 512;

// What a binary property list may expand to once libplist has copied out every shared object.
struct BinaryLimits {
  int maxDepth;                 // containers nested
  std::uint64_t maxObjects;
  std::uint64_t maxPayloadBytes;  // string and data contents
};

// False when XML text holds a zero byte (never valid XML) or may nest dictionaries and arrays deeper than
// maxDepth. Nesting is counted conservatively: every opening <array ...> or <dict ...> tag counts, even
// inside a comment or CDATA section, and only closing tags outside them count down, so the count is never
// too low.
bool xmlShapeWithin(std::string_view xml, int maxDepth) noexcept;

// False when binary property-list bytes cannot be walked (a bad trailer, offset, length or reference, a
// cycle), hold a string with a zero character, or expand to more than the limits allow.
bool binaryShapeWithin(std::string_view bytes, const BinaryLimits& limits) noexcept;

}  // namespace oru::cf
