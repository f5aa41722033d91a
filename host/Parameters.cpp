/*
 * Reads a component's parameters once into a table, then answers questions about them: which one a
 * typed name means, what value a typed text stands for, and how a value is written back. The
 * ParameterTable constructor queries the unit for the ids and describes them one by one; later
 * lookups work on that copy and do not ask the unit again. They return pointers into the table,
 * which must outlive them. Reading and writing values share two conventions: value string k stands
 * for minValue + k, and unit names come from kUnitNames.
 */
#include "Parameters.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <oru/CFRef.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace host {

using oru::CFRef;

namespace {

// Copies a CFString into UTF-8, with null giving an empty string. The direct pointer is a shortcut
// Core Foundation may decline by returning null, so the copying path below must work for any
// string.
std::string text(CFStringRef string) {
  if (string == nullptr) return {};
  if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return direct;
  // This is the worst case for the length, without the terminator, hence the + 1 below. A negative
  // result means the size cannot be represented.
  const CFIndex room = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (room < 0) return {};
  std::string buffer(static_cast<std::size_t>(room) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), room + 1, kCFStringEncodingUTF8)) return {};
  // Cuts the worst-case buffer back to the text written; otherwise the string would carry trailing
  // NULs and compare unequal to the same name typed.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

[[noreturn]] void refused(const char* what, OSStatus status) {
  throw HostError(kRuntimeFailure, std::string("the component refuses ") + what + " (" + statusText(status) + ")");
}

// A refusal throws here, as nothing else can work without the list. An empty list is valid and
// returns before the second call.
std::vector<AudioUnitParameterID> parameterList(AudioUnit unit) {
  UInt32 size = 0;
  if (const OSStatus status =
          AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr);
      status != noErr) {
    refused("its parameter list", status);
  }
  std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
  if (ids.empty()) return ids;
  size = static_cast<UInt32>(ids.size() * sizeof(AudioUnitParameterID));
  if (const OSStatus status =
          AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size);
      status != noErr) {
    refused("its parameter list", status);
  }
  ids.resize(size / sizeof(AudioUnitParameterID));
  return ids;
}

// The info is required and its refusal throws; value strings are optional and their absence just
// leaves the list empty.
Parameter describe(AudioUnit unit, AudioUnitParameterID id) {
  AudioUnitParameterInfo info{};
  UInt32 size = sizeof info;
  if (const OSStatus status =
          AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size);
      status != noErr) {
    refused(("the description of parameter " + std::to_string(id)).c_str(), status);
  }
  Parameter p;
  p.id = id;
  if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) != 0 && info.cfNameString != nullptr) {
    p.name = text(info.cfNameString);
  }
  // The older fixed-size name is the fallback. It may fill its array without a terminator, so
  // strnlen bounds the read.
  if (p.name.empty()) p.name.assign(info.name, strnlen(info.name, sizeof info.name));
  // Strings handed out with the info stay the component's unless it says otherwise.
  if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
    // Has to come after text() has copied the name, since the release may free the string.
    if (info.cfNameString != nullptr) CFRelease(info.cfNameString);
    if (info.unitName != nullptr) CFRelease(info.unitName);
  }
  p.minValue = info.minValue;
  p.maxValue = info.maxValue;
  p.defaultValue = info.defaultValue;
  p.unit = info.unit;
  p.flags = info.flags;

  CFArrayRef strings = nullptr;
  size = sizeof strings;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &strings,
                           &size) == noErr &&
      strings != nullptr) {
    const CFRef<CFArrayRef> owned(strings);
    for (CFIndex k = 0; k < CFArrayGetCount(owned.get()); ++k) {
      const CFTypeRef value = CFArrayGetValueAtIndex(owned.get(), k);
      const bool isString = value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
      // An element that is not a string still gets an empty entry. Skipping it would shift the
      // later names by one and tie them to the wrong values.
      p.valueStrings.push_back(isString ? text(static_cast<CFStringRef>(value)) : std::string());
    }
  }
  return p;
}

// Accepts a text that is a number from end to end: "+3" gives 3, "3 dB" gives nothing. from_chars
// takes no leading plus, so it is removed first, and it does accept "inf" and "nan", which the
// isfinite test turns away.
std::optional<float> parseNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

struct UnitName {
  AudioUnitParameterUnit unit;
  const char* name;
};
// Generic has an empty name, so searches by name must pass over it. A unit not listed here shows
// as "unit" and its number in unitName and as nothing in valueUnit.
constexpr UnitName kUnitNames[] = {
    {kAudioUnitParameterUnit_Generic, ""},           {kAudioUnitParameterUnit_Indexed, "indexed"},
    {kAudioUnitParameterUnit_Boolean, "boolean"},    {kAudioUnitParameterUnit_Percent, "%"},
    {kAudioUnitParameterUnit_Seconds, "s"},          {kAudioUnitParameterUnit_SampleFrames, "frames"},
    {kAudioUnitParameterUnit_Hertz, "Hz"},           {kAudioUnitParameterUnit_Cents, "cents"},
    {kAudioUnitParameterUnit_Decibels, "dB"},        {kAudioUnitParameterUnit_LinearGain, "gain"},
    {kAudioUnitParameterUnit_Degrees, "degrees"},    {kAudioUnitParameterUnit_Milliseconds, "ms"},
    {kAudioUnitParameterUnit_Ratio, ":1"},
};

// Units a value is written with; generic, indexed and boolean values are bare numbers.
bool isMeasure(AudioUnitParameterUnit unit) {
  return unit != kAudioUnitParameterUnit_Generic && unit != kAudioUnitParameterUnit_Indexed &&
         unit != kAudioUnitParameterUnit_Boolean;
}

// isspace is undefined for negative values, which bytes of non-ASCII text can be where char is
// signed; hence the casts. The result views the caller's characters and owns none.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Insertions, deletions, substitutions and swaps of neighbours that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. The first
  // column and row are pure deletions and insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped cost one step instead of two substitutions: "gian" to "gain" is 1,
      // taken from d[1][1] + 1 at i = j = 3.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Keeps the component's own order, which also settles the order of meters and of suggestions
// within a pass.
ParameterTable::ParameterTable(AudioUnit unit) {
  for (const AudioUnitParameterID id : parameterList(unit)) parameters.push_back(describe(unit, id));
}

const Parameter* ParameterTable::byId(AudioUnitParameterID id) const {
  for (const Parameter& p : parameters)
    if (p.id == id) return &p;
  return nullptr;
}

const Parameter* ParameterTable::find(std::string_view nameOrId) const { return lookup(nameOrId).parameter; }

// Tries the exact name, then the id, then the name without case and separators. Without a match,
// parameter stays null and candidates holds suggestions; with ambiguous set, candidates holds the
// parameters that fit equally well. The name goes first, so a parameter called "2" wins over the
// one with id 2.
ParameterTable::Lookup ParameterTable::lookup(std::string_view nameOrId) const {
  Lookup result;
  for (const Parameter& p : parameters) {
    if (equalsIgnoringCase(p.name, nameOrId)) {
      result.parameter = &p;
      return result;
    }
  }
  AudioUnitParameterID id = 0;
  const auto [end, error] = std::from_chars(nameOrId.data(), nameOrId.data() + nameOrId.size(), id);
  // A text that is wholly a number is settled here: an unknown id returns null with no
  // suggestions. "2x" is not consumed to its end and goes on as a name.
  if (!nameOrId.empty() && error == std::errc() && end == nameOrId.data() + nameOrId.size()) {
    result.parameter = byId(id);
    return result;
  }

  const std::string key = nameKey(nameOrId);
  // A text of separators alone, such as "--", has an empty key, which every name would begin with.
  if (key.empty()) return result;
  std::vector<const Parameter*> loose;
  for (const Parameter& p : parameters)
    if (nameKey(p.name) == key) loose.push_back(&p);
  if (loose.size() == 1) {
    result.parameter = loose.front();
    return result;
  }
  // Several names with one key, such as "Low Cut" and "low-cut", are reported back rather than
  // decided by table order.
  if (loose.size() > 1) {
    result.ambiguous = true;
    result.candidates = std::move(loose);
    return result;
  }

  // Near names: those the key begins, then those holding it, then those a slip or two of the keyboard away.
  const auto add = [&result](const Parameter& p) {
    // The passes overlap, since a name that begins with the key also contains it. Keeping the
    // first hit leaves a parameter at its best rank.
    if (std::find(result.candidates.begin(), result.candidates.end(), &p) == result.candidates.end()) {
      result.candidates.push_back(&p);
    }
  };
  for (const Parameter& p : parameters)
    if (nameKey(p.name).starts_with(key)) add(p);
  for (const Parameter& p : parameters)
    if (nameKey(p.name).find(key) != std::string::npos) add(p);
  // Short keys allow one slip, because two would make nearly unrelated words match: "mix" is two
  // substitutions from "tip".
  const std::size_t slips = key.size() <= 4 ? 1 : 2;
  for (const Parameter& p : parameters)
    if (editDistance(nameKey(p.name), key) <= slips) add(p);
  return result;
}

std::vector<const Parameter*> ParameterTable::meters() const {
  std::vector<const Parameter*> list;
  for (const Parameter& p : parameters)
    if (p.meter()) list.push_back(&p);
  return list;
}

// Gives a number, or no number but the name of a known unit that is not the parameter's, or
// neither when the text makes no sense. Value strings go before numbers, so a choice labelled "4"
// means that choice and not the value 4. The range is not checked here.
ValueReading readValue(const Parameter& parameter, std::string_view text) {
  text = trimmed(text);
  for (std::size_t k = 0; k < parameter.valueStrings.size(); ++k) {
    if (equalsIgnoringCase(parameter.valueStrings[k], text)) return {parameter.minValue + static_cast<float>(k), {}};
  }
  if (const std::optional<float> number = parseNumber(text)) return {number, {}};

  // A number and a unit: the longest number at the front, the rest a unit name.
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data() || !std::isfinite(value)) return {};
  // from_chars stops at the first character that cannot belong to the number, leaving the unit:
  // "12 dB" splits into 12 and "dB", and "4:1" into 4 and ":1", the unit name of a ratio.
  const std::string_view unit = trimmed(digits.substr(static_cast<std::size_t>(end - digits.data())));
  const std::string own = valueUnit(parameter.unit);
  if (!own.empty() && equalsIgnoringCase(own, unit)) return {static_cast<float>(value), {}};
  // A foreign unit is named but not converted: "10 ms" for a parameter in seconds returns "ms" and
  // no number.
  for (const UnitName& u : kUnitNames) {
    const std::string_view name = u.name;
    if (!name.empty() && isMeasure(u.unit) && equalsIgnoringCase(name, unit)) return {std::nullopt, std::string(name)};
  }
  return {};
}

// "Dry/Wet Mix", "dry-wet_mix" and "DRYWETMIX" all become "drywetmix".
std::string nameKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '/') continue;
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// The reverse of the value strings in readValue. With minValue 1 and three strings, 2 gives the
// second string, while 2.5 or 4 is written as a number. The index is tested before the cast, which
// would be undefined for a negative or oversized float.
std::string formatValue(const Parameter& parameter, float value) {
  const float index = value - parameter.minValue;
  if (!parameter.valueStrings.empty() && index >= 0 && index == std::floor(index) &&
      index < static_cast<float>(parameter.valueStrings.size())) {
    return parameter.valueStrings[static_cast<std::size_t>(index)];
  }
  return formatNumber(value);
}

// Without a precision, to_chars writes the fewest digits that read back as the same float, here
// never with an exponent. It adds no terminator, so the string is built from the end pointer.
std::string formatNumber(float value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string displayValue(const Parameter& parameter, float value) {
  const std::string text = formatValue(parameter, value);
  const float index = value - parameter.minValue;
  // Repeats the test of formatValue, whose text alone does not tell a name from a number. A named
  // choice takes no unit; a plain number does, as in "-6 dB".
  const bool named = !parameter.valueStrings.empty() && index >= 0 && index == std::floor(index) &&
                     index < static_cast<float>(parameter.valueStrings.size());
  const std::string unit = named ? std::string() : valueUnit(parameter.unit);
  if (unit.empty()) return text;
  const bool attached = unit.starts_with(':') || unit == "%";  // 2:1, 100%
  return text + (attached ? "" : " ") + unit;
}

// Meant for the unit column, so indexed and boolean are named too, unlike in valueUnit.
std::string unitName(AudioUnitParameterUnit unit) {
  for (const UnitName& u : kUnitNames)
    if (u.unit == unit) return u.name;
  return "unit " + std::to_string(unit);
}

// Empty both for bare numbers and for units the table lacks, which makes displayValue print the
// number alone.
std::string valueUnit(AudioUnitParameterUnit unit) {
  if (!isMeasure(unit)) return {};
  for (const UnitName& u : kUnitNames)
    if (u.unit == unit) return u.name;
  return {};
}

}  // namespace host
