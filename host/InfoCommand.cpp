// sorvanta info: what a host learns of the component before using it.
#include "Commands.h"
#include "ComponentHost.h"
#include "HostError.h"
#include "JsonValues.h"
#include "Parameters.h"
#include "Presets.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

namespace host {

namespace {

// The version arrives packed in 32 bits: major number in the upper 16, then a byte each for minor
// and patch. 0x00010203 reads "1.2.3".
std::string versionText(UInt32 version) {
  return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

// Asks for the size first, then for the records. A component without this property, or with less
// than one record, yields an empty list rather than an error; runInfo then assumes two channels.
// Numbers stay signed because an AUChannelInfo may hold negative values as wildcards, such as -1
// for any count.
std::vector<std::pair<int, int>> channelConfigs(AudioUnit unit) {
  std::vector<std::pair<int, int>> configs;
  UInt32 size = 0;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size,
                               nullptr) != noErr ||
      size < sizeof(AUChannelInfo)) {
    return configs;
  }
  // Division keeps whole records, and size is then recomputed so that the second call is told
  // exactly how many bytes the vector holds.
  std::vector<AUChannelInfo> infos(size / sizeof(AUChannelInfo));
  size = static_cast<UInt32>(infos.size() * sizeof(AUChannelInfo));
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, infos.data(),
                           &size) != noErr) {
    return configs;
  }
  // The second call rewrites size with what it delivered. Without this cut, zeroed records the
  // component never filled would be listed as 0 in, 0 out.
  infos.resize(size / sizeof(AUChannelInfo));
  for (const AUChannelInfo& info : infos) configs.emplace_back(info.inChannels, info.outChannels);
  return configs;
}

// Read-write, read-only, meter and global-meta in a few letters.
std::string flagLetters(const Parameter& p) {
  // The first two places are fixed, so the access letters line up in the table: "rw" for an
  // ordinary control, "r- meter" for a read-only meter.
  std::string letters = (p.flags & kAudioUnitParameterFlag_IsReadable) != 0 ? "r" : "-";
  letters += (p.flags & kAudioUnitParameterFlag_IsWritable) != 0 ? "w" : "-";
  if (p.meter()) letters += " meter";
  if ((p.flags & kAudioUnitParameterFlag_IsGlobalMeta) != 0) letters += " meta";
  return letters;
}

// Used for the last column of the parameter table; a parameter without value strings gives an
// empty text.
std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

// Everything is gathered into locals first, then written once, as JSON or as text, so both forms
// report the same readings. Tables and channel configurations are read before a format is set;
// latency and tail come after initialize().
int runInfo(const CommandLine& line) {
  const InfoOptions& o = line.info;
  ComponentHost component(locateBundle(line.componentPath));
  const AudioUnit unit = component.unit();
  const ParameterTable table(unit);
  const std::vector<FactoryPreset> presets = readFactoryPresets(unit);
  const std::vector<std::pair<int, int>> configs = channelConfigs(unit);

  // Latency is known once the component is prepared for the rate.
  const unsigned channels = configs.empty() || configs.back().second <= 0 ? 2 : static_cast<unsigned>(configs.back().second);
  // The channel count above is the outputs of the last configuration listed: {1, 1} then {2, 2}
  // gives 2. An empty list, or a last entry of zero or a negative wildcard, falls back to 2. A
  // refusal ends with status 2, since the rate is an option of the command line.
  if (const OSStatus status = component.setStreamFormat(o.rate, channels); status != noErr) {
    throw HostError(kUsageError, "info: --rate " + formatNumber(static_cast<float>(o.rate)) +
                                     ": the component does not accept this sample rate (" + statusText(status) + ")");
  }
  component.initialize();
  const double latency = component.property<Float64>(kAudioUnitProperty_Latency);
  const double tail = component.property<Float64>(kAudioUnitProperty_TailTime);

  const AudioComponentDescription& d = component.description();
  if (o.json) {
    Json parameters = Json::array();
    // Limits and default go through the float overload of jsonNumber, so a non-finite one becomes
    // null. Unit and flags stay raw numbers here, while the text table below spells them out.
    for (const Parameter& p : table.all()) {
      parameters.push_back({{"id", p.id},
                            {"name", p.name},
                            {"min", jsonNumber(p.minValue)},
                            {"max", jsonNumber(p.maxValue)},
                            {"default", jsonNumber(p.defaultValue)},
                            {"unit", p.unit},
                            {"flags", p.flags},
                            {"read_only", p.readOnly()},
                            {"value_strings", p.valueStrings}});
    }
    Json presetList = Json::array();
    for (const FactoryPreset& preset : presets) presetList.push_back({{"number", preset.number}, {"name", preset.name}});
    Json configList = Json::array();
    // The inner braces hold two integers, so the JSON library makes an array of them: 1 in and 2
    // out becomes [1, 2]. A string in first place, as in the lists above, makes a key and value
    // instead.
    for (const auto& [in, out] : configs) configList.push_back({in, out});
    const Json info = {{"component",
                        {{"type", fourCharCode(d.componentType)},
                         {"subtype", fourCharCode(d.componentSubType)},
                         {"manufacturer", fourCharCode(d.componentManufacturer)},
                         {"name", component.name()},
                         {"version", versionText(component.version())},
                         {"bundle", component.bundle().string()}}},
                       {"rate", o.rate},
                       {"latency_seconds", latency},
                       {"tail_seconds", tail},
                       {"channel_configs", configList},
                       {"parameters", parameters},
                       {"presets", presetList}};
    std::cout << info.dump(2) << '\n';
    return 0;
  }

  std::printf("%s  %s\n", component.name().c_str(), versionText(component.version()).c_str());
  std::printf("  type %s  subtype %s  manufacturer %s\n", fourCharCode(d.componentType).c_str(),
              fourCharCode(d.componentSubType).c_str(), fourCharCode(d.componentManufacturer).c_str());
  std::printf("  bundle   %s\n", component.bundle().c_str());
  // Seconds times rate rarely lands on an exact integer in floating point, hence the rounding:
  // 0.01 s at 48000 Hz shows as 480 frames.
  std::printf("  latency  %.6f s (%ld frames at %g Hz)\n", latency, std::lround(latency * o.rate), o.rate);
  std::printf("  tail     %g s\n", tail);
  std::string configText;
  // Wildcards are printed as they come, so a component taking any matching count may show "-1 in
  // -1 out".
  for (const auto& [in, out] : configs)
    configText += (configText.empty() ? "" : ", ") + std::to_string(in) + " in " + std::to_string(out) + " out";
  std::printf("  channels %s\n\n", configText.c_str());

  std::printf("parameters\n");
  std::printf("  %3s  %-16s %9s %9s %9s  %-8s %-13s %s\n", "ID", "name", "min", "max", "default", "unit", "flags",
              "values");
  for (const Parameter& p : table.all()) {
    // snprintf cuts the row at 255 characters and still terminates it, so a long list of value
    // strings loses its end but cannot overrun the buffer.
    char row[256];
    std::snprintf(row, sizeof row, "  %3u  %-16s %9s %9s %9s  %-8s %-13s %s", p.id, p.name.c_str(),
                  formatNumber(p.minValue).c_str(), formatNumber(p.maxValue).c_str(),
                  formatNumber(p.defaultValue).c_str(), unitName(p.unit).c_str(), flagLetters(p).c_str(),
                  join(p.valueStrings).c_str());
    std::string text = row;
    // A parameter without value strings leaves the padding of the flags column at the end of the
    // row. Erasing from one past the last non-blank character removes it.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
  std::printf("\nfactory presets\n");
  for (const FactoryPreset& preset : presets) std::printf("  %3d  %s\n", preset.number, preset.name.c_str());
  return 0;
}

}  // namespace host
