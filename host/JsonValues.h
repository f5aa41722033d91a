// Numbers as the program's JSON output writes them.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace host {

// Insertion order kept, so a meter line starts with "frame" and objects read as the help texts list them.
using Json = nlohmann::ordered_json;

// A single-precision value as the shortest decimal that reads back as the same float: -20 and 3.2
// rather than 3.200000047683716.
inline Json jsonNumber(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  if (error != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

// JSON has no infinity: the loudness of silence (-inf) is null.
inline Json jsonNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace host
