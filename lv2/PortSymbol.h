// A parameter's LV2 port symbol, derived from the name the parameter table writes: letters in lower case
// and digits kept, every run of anything else one underscore, none at either end ("SC HPF" -> "sc_hpf",
// "MID / SIDE" -> "mid_side", "LOOK-AHEAD" -> "look_ahead"). A symbol never starts with a digit, so one
// gets a leading underscore.
#pragma once

#include <string>
#include <string_view>

namespace oru::lv2 {

inline std::string portSymbol(std::string_view name) {
  std::string symbol;
  bool gap = false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      gap = !symbol.empty();
      continue;
    }
    if (gap) symbol += '_';
    gap = false;
    symbol += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!symbol.empty() && symbol.front() >= '0' && symbol.front() <= '9') symbol.insert(0, 1, '_');
  return symbol;
}

}  // namespace oru::lv2
