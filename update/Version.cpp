/*
 * Splits both versions at their dots into lists of integers and walks the lists in step, so the
 * first unequal pair decides.
 */
#include "UpdateCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace oru::ui::update {

namespace {

// The leading decimal integer of a part, saturating rather than overflowing; 0 when it has no digits.
std::uint64_t leadingNumber(std::string_view part) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Dividing the limit keeps the test itself from overflowing. Once value is kMax, further
    // digits leave it there, so two oversized parts compare equal.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

std::vector<std::uint64_t> numbersOf(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  for (size_t start = 0;;) {
    const size_t dot = version.find('.', start);
    // After a trailing dot start equals the length, which substr accepts: "2." gives {2, 0}, and
    // an empty version gives {0}.
    numbers.push_back(leadingNumber(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) return numbers;
    start = dot + 1;
  }
}

}  // namespace

bool isNewer(std::string_view a, std::string_view b) {
  const std::vector<std::uint64_t> left = numbersOf(a);
  const std::vector<std::uint64_t> right = numbersOf(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y;
  }
  // Equal versions are not newer, so available() announces nothing when the stored version is the
  // running one.
  return false;
}

}  // namespace oru::ui::update
