#include "Parameters.h"

#include "ComponentHost.h"
#include "HostError.h"

#include <oru/CFRef.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace host {

using oru::CFRef;

namespace {

std::string text(CFStringRef string) {
  if (string == nullptr) return {};
  if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return direct;
  const CFIndex room = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (room < 0) return {};
  std::string buffer(static_cast<std::size_t>(room) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), room + 1, kCFStringEncodingUTF8)) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

[[noreturn]] void refused(const char* what, OSStatus status) {
  throw HostError(kRuntimeFailure, std::string("the component refuses ") + what + " (" + statusText(status) + ")");
}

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
  if (p.name.empty()) p.name.assign(info.name, strnlen(info.name, sizeof info.name));
  // Strings handed out with the info stay the component's unless it says otherwise.
  if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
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
      p.valueStrings.push_back(isString ? text(static_cast<CFStringRef>(value)) : std::string());
    }
  }
  return p;
}

std::optional<float> parseNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

ParameterTable::ParameterTable(AudioUnit unit) {
  for (const AudioUnitParameterID id : parameterList(unit)) parameters.push_back(describe(unit, id));
}

const Parameter* ParameterTable::byId(AudioUnitParameterID id) const {
  for (const Parameter& p : parameters)
    if (p.id == id) return &p;
  return nullptr;
}

const Parameter* ParameterTable::find(std::string_view nameOrId) const {
  for (const Parameter& p : parameters)
    if (equalsIgnoringCase(p.name, nameOrId)) return &p;
  AudioUnitParameterID id = 0;
  const auto [end, error] = std::from_chars(nameOrId.data(), nameOrId.data() + nameOrId.size(), id);
  if (!nameOrId.empty() && error == std::errc() && end == nameOrId.data() + nameOrId.size()) return byId(id);
  return nullptr;
}

std::vector<const Parameter*> ParameterTable::meters() const {
  std::vector<const Parameter*> list;
  for (const Parameter& p : parameters)
    if (p.meter()) list.push_back(&p);
  return list;
}

std::optional<float> parseValue(const Parameter& parameter, std::string_view text) {
  for (std::size_t k = 0; k < parameter.valueStrings.size(); ++k) {
    if (equalsIgnoringCase(parameter.valueStrings[k], text)) return parameter.minValue + static_cast<float>(k);
  }
  return parseNumber(text);
}

std::string formatValue(const Parameter& parameter, float value) {
  const float index = value - parameter.minValue;
  if (!parameter.valueStrings.empty() && index >= 0 && index == std::floor(index) &&
      index < static_cast<float>(parameter.valueStrings.size())) {
    return parameter.valueStrings[static_cast<std::size_t>(index)];
  }
  return formatNumber(value);
}

std::string formatNumber(float value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string unitName(AudioUnitParameterUnit unit) {
  struct UnitName {
    AudioUnitParameterUnit unit;
    const char* name;
  };
  static constexpr UnitName kUnitNames[] = {
      {kAudioUnitParameterUnit_Generic, ""},           {kAudioUnitParameterUnit_Indexed, "indexed"},
      {kAudioUnitParameterUnit_Boolean, "boolean"},    {kAudioUnitParameterUnit_Percent, "%"},
      {kAudioUnitParameterUnit_Seconds, "s"},          {kAudioUnitParameterUnit_SampleFrames, "frames"},
      {kAudioUnitParameterUnit_Hertz, "Hz"},           {kAudioUnitParameterUnit_Cents, "cents"},
      {kAudioUnitParameterUnit_Decibels, "dB"},        {kAudioUnitParameterUnit_LinearGain, "gain"},
      {kAudioUnitParameterUnit_Degrees, "degrees"},    {kAudioUnitParameterUnit_Milliseconds, "ms"},
      {kAudioUnitParameterUnit_Ratio, ":1"},
  };
  for (const UnitName& u : kUnitNames)
    if (u.unit == unit) return u.name;
  return "unit " + std::to_string(unit);
}

}  // namespace host
