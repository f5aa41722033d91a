// The product's parameters: one row per parameter, the row index being the parameter ID. Every face of the
// product (the Audio Unit's parameter table, the LV2 ports, the panel's controls, the host program) reads
// these rows; nothing else restates a range, a default or a value string.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace contract {

struct Param {
  enum : uint32_t {
    Threshold = 0,
    Ratio = 1,
    Attack = 2,
    Release = 3,
    Knee = 4,
    ScHpf = 5,
    Output = 6,
    Mix = 7,
    AutoRelease = 8,
    LookAhead = 9,
    StereoLink = 10,
    MidSide = 11,
    AutoGain = 12,
    InL = 13,
    InR = 14,
    GainReduction = 15,
    OutPeak = 16,
    OutRms = 17,
    OutLufs = 18,
    OverL = 19,
    OverR = 20,
    AutoMakeup = 21,
    DetectorLevel = 22,
    MatchGain = 23,
    PeakCrest = 24,
    ReleasePeak = 25,
    Delta = 26,
    Color = 27,
    Learn = 28,
    LearnHit = 29,
    Count = 30,
  };
};

// Units, numbered as the Audio Unit parameter unit codes so the component hands them on unchanged.
enum class Unit : uint32_t {
  generic = 0,
  indexed = 1,
  percent = 3,
  hertz = 8,
  decibels = 13,
  milliseconds = 24,
  ratio = 25,
};

// How a control moves across its range: evenly, or evenly in the logarithm of the value (times, ratio,
// frequency). Switches, indexed values and meters have none.
enum class Taper : uint8_t { none, linear, logarithmic };

struct ParamRow {
  const char* name;                             // static UTF-8; the name hosts show
  float minValue;
  float maxValue;
  float defaultValue;                           // value at construction; replaces a non-finite write
  Unit unit;
  std::span<const char* const> valueStrings;    // names of the values 0, 1, ... of an indexed parameter
  bool readOnly;                                // a meter, written by the plug-in itself
  bool notInPresets;                            // factory presets leave it unchanged
  Taper taper;                                  // the panel's knob law
};

inline constexpr std::array<const char*, 2> kOffOn{"Off", "On"};
inline constexpr std::array<const char*, 4> kColorNames{"Amber", "Ice", "Green", "Red"};

namespace detail {
inline constexpr std::span<const char* const> kNoStrings{};
inline constexpr std::span<const char* const> kSwitch{kOffOn};
inline constexpr std::span<const char* const> kColors{kColorNames};
constexpr Taper kLin = Taper::linear;
constexpr Taper kLog = Taper::logarithmic;
constexpr Taper kNone = Taper::none;
}  // namespace detail

// clang-format off
inline constexpr std::array<ParamRow, Param::Count> kParams{{
  //  name              min    max     default unit              strings            readOnly notInPresets taper
  {"THRESHOLD",         -48,   0,      -20,    Unit::decibels,     detail::kNoStrings, false, false, detail::kLin},
  {"RATIO",             1,     20,     2,      Unit::ratio,        detail::kNoStrings, false, false, detail::kLog},
  {"ATTACK",            0.1f,  100,    10,     Unit::milliseconds, detail::kNoStrings, false, false, detail::kLog},
  {"RELEASE",           10,    2000,   120,    Unit::milliseconds, detail::kNoStrings, false, false, detail::kLog},
  {"KNEE",              0,     24,     8,      Unit::decibels,     detail::kNoStrings, false, false, detail::kLin},
  {"SC HPF",            20,    500,    60,     Unit::hertz,        detail::kNoStrings, false, false, detail::kLog},
  {"OUTPUT",            -12,   12,     0,      Unit::decibels,     detail::kNoStrings, false, false, detail::kLin},
  {"MIX",               0,     100,    100,    Unit::percent,      detail::kNoStrings, false, false, detail::kLin},
  {"AUTO RELEASE",      0,     1,      1,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"LOOK-AHEAD",        0,     1,      0,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"STEREO LINK",       0,     1,      1,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"MID / SIDE",        0,     1,      0,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"AUTO GAIN",         0,     1,      0,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"IN L",              -60,   6,      -60,    Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"IN R",              -60,   6,      -60,    Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"GAIN REDUCTION",    -40,   0,      0,      Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"OUT PEAK",          -60,   6,      -60,    Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"OUT RMS",           -60,   6,      -60,    Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"OUT LUFS",          -60,   6,      -60,    Unit::generic,      detail::kNoStrings, true,  false, detail::kNone},
  {"OVER L",            0,     1,      0,      Unit::generic,      detail::kNoStrings, true,  false, detail::kNone},
  {"OVER R",            0,     1,      0,      Unit::generic,      detail::kNoStrings, true,  false, detail::kNone},
  {"AUTO MAKEUP",       -40,   40,     0,      Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"DETECTOR LEVEL",    -60,   0,      -60,    Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"MATCH GAIN",        -12,   12,     0,      Unit::decibels,     detail::kNoStrings, true,  false, detail::kNone},
  {"PEAK CREST",        -3,    12,     3.2f,   Unit::decibels,     detail::kNoStrings, false, false, detail::kLin},
  {"RELEASE PEAK",      10,    2000,   83,     Unit::milliseconds, detail::kNoStrings, false, false, detail::kLog},
  {"DELTA",             0,     1,      0,      Unit::indexed,      detail::kSwitch,    false, false, detail::kNone},
  {"COLOR",             0,     3,      1,      Unit::indexed,      detail::kColors,    false, true,  detail::kNone},
  {"LEARN",             0,     1,      0,      Unit::indexed,      detail::kSwitch,    false, true,  detail::kNone},
  {"LEARN HIT",         0,     100000, 0,      Unit::generic,      detail::kNoStrings, false, true,  detail::kNone},
}};
// clang-format on

constexpr const ParamRow& row(uint32_t id) { return kParams[id]; }

// The output lock: while AUTO GAIN is on, OUTPUT is held at 0 dB, so the make-up is the only gain after the
// compressor.
inline constexpr uint32_t kLockedParam = Param::Output;
inline constexpr uint32_t kLockSwitchParam = Param::AutoGain;

// The limits a value of the row is held to: at least the minimum, then at most the maximum. A NaN becomes the
// minimum, so a broken control can never reach the signal path.
constexpr float limitTo(const ParamRow& r, float v) {
  return !(v >= r.minValue) ? r.minValue : (v > r.maxValue ? r.maxValue : v);
}

// The tables as the product publishes them.
static_assert(kParams.size() == 30);
static_assert(std::string_view(kParams[Param::Threshold].name) == "THRESHOLD");
static_assert(std::string_view(kParams[Param::AutoGain].name) == "AUTO GAIN");
static_assert(std::string_view(kParams[Param::InL].name) == "IN L");
static_assert(std::string_view(kParams[Param::MatchGain].name) == "MATCH GAIN");
static_assert(std::string_view(kParams[Param::LearnHit].name) == "LEARN HIT");
static_assert(kParams[Param::PeakCrest].defaultValue == 3.2f);
static_assert(kParams[Param::Color].valueStrings.size() == 4);

namespace detail {
constexpr bool metersAreTheReadOnlyBlock() {
  for (uint32_t id = 0; id < Param::Count; ++id) {
    const bool meter = id >= Param::InL && id <= Param::MatchGain;
    if (kParams[id].readOnly != meter) return false;
    if (meter && kParams[id].taper != Taper::none) return false;
  }
  return true;
}
constexpr bool indexedRowsNameEveryValue() {
  for (const ParamRow& r : kParams) {
    if (r.unit != Unit::indexed) continue;
    if (r.minValue != 0 || r.valueStrings.size() != static_cast<size_t>(r.maxValue) + 1) return false;
  }
  return true;
}
constexpr bool defaultsWithinRange() {
  for (const ParamRow& r : kParams)
    if (!(r.minValue <= r.defaultValue && r.defaultValue <= r.maxValue)) return false;
  return true;
}
constexpr bool logTapersArePositive() {
  for (const ParamRow& r : kParams)
    if (r.taper == Taper::logarithmic && !(r.minValue > 0)) return false;
  return true;
}
}  // namespace detail
static_assert(detail::metersAreTheReadOnlyBlock(), "IDs 13 .. 23 are the meters");
static_assert(detail::indexedRowsNameEveryValue());
static_assert(detail::defaultsWithinRange());
static_assert(detail::logTapersArePositive());

}  // namespace contract

// The plug-in class and its tests name parameters as SorvantaParam::Threshold.
using SorvantaParam = contract::Param;
