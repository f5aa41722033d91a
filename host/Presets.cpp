/*
 * Lists, finds and selects an audio unit's factory presets, and names the present one. Listing and
 * selecting each fetch the preset array anew and hold it while they read its records. A caller can
 * turn user text into a preset with findPreset, then pass its number to selectFactoryPreset, which
 * looks up the component's own record again.
 */
#include "Presets.h"

#include "ComponentHost.h"
#include "HostError.h"
#include "Parameters.h"

#include <oru/CFRef.h>

#include <charconv>

namespace host {

using oru::CFRef;

namespace {

std::string text(CFStringRef string) {
  const char* bytes = string ? CFStringGetCStringPtr(string, kCFStringEncodingUTF8) : nullptr;
  return bytes ? bytes : "";
}

// The array of the component's own preset records (the elements are not CF objects: never released).
CFRef<CFArrayRef> copyPresetArray(AudioUnit unit) {
  CFArrayRef presets = nullptr;
  UInt32 size = sizeof presets;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets, &size) !=
      noErr) {
    // A refused property gives an empty reference, which callers treat as having no presets.
    return CFRef<CFArrayRef>();
  }
  return CFRef<CFArrayRef>(presets);
}

}  // namespace

std::vector<FactoryPreset> readFactoryPresets(AudioUnit unit) {
  std::vector<FactoryPreset> list;
  const CFRef<CFArrayRef> presets = copyPresetArray(unit);
  if (!presets) return list;
  for (CFIndex k = 0; k < CFArrayGetCount(presets.get()); ++k) {
    const auto* record = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets.get(), k));
    if (record != nullptr) list.push_back({record->presetNumber, text(record->presetName)});
  }
  return list;
}

// Names are tried before numbers, so a preset named "3" wins over preset number 3. The result
// refers into the given list, which must outlive it.
const FactoryPreset& findPreset(const std::vector<FactoryPreset>& presets, const std::string& nameOrNumber) {
  for (const FactoryPreset& preset : presets)
    if (equalsIgnoringCase(preset.name, nameOrNumber)) return preset;
  SInt32 number = 0;
  const auto [end, error] = std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
  // The whole text must be the number: "3" passes, while "3x" stops early and is refused.
  if (!nameOrNumber.empty() && error == std::errc() && end == nameOrNumber.data() + nameOrNumber.size()) {
    for (const FactoryPreset& preset : presets)
      if (preset.number == number) return preset;
  }
  const std::string range =
      presets.empty() ? "the component has none"
                      : std::to_string(presets.front().number) + " to " + std::to_string(presets.back().number);
  throw HostError(kUsageError, "--preset " + nameOrNumber + ": no such factory preset (" + range +
                                   "; see sorvanta presets)");
}

void selectFactoryPreset(AudioUnit unit, SInt32 number) {
  const CFRef<CFArrayRef> presets = copyPresetArray(unit);
  // An empty reference skips the loop and ends in the throw below, like a number that isn't
  // listed.
  for (CFIndex k = 0; presets && k < CFArrayGetCount(presets.get()); ++k) {
    const auto* record = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets.get(), k));
    if (record == nullptr || record->presetNumber != number) continue;
    // A shallow copy: its presetName still belongs to the array, which presets keeps alive through
    // the call.
    const AUPreset chosen = *record;
    const OSStatus status =
        AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &chosen, sizeof chosen);
    if (status != noErr) {
      throw HostError(kRuntimeFailure, "the component refuses factory preset " + std::to_string(number) + " (" +
                                           statusText(status) + ")");
    }
    return;
  }
  throw HostError(kRuntimeFailure, "the component lists no factory preset " + std::to_string(number));
}

std::string presentPresetName(AudioUnit unit) {
  AUPreset preset{};
  UInt32 size = sizeof preset;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size) != noErr) {
    // A failed read is reported as an empty name, not as an error.
    return {};
  }
  const CFRef<CFStringRef> name(preset.presetName);  // retained for us
  return text(name.get());
}

}  // namespace host
