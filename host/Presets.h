// The component's factory presets (FactoryPresets) and its present preset (PresentPreset).
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include <string>
#include <vector>

namespace host {

struct FactoryPreset {
  SInt32 number = 0;
  std::string name;
};

// In the component's order; empty when it has none.
std::vector<FactoryPreset> readFactoryPresets(AudioUnit unit);

// A preset by name (any case) or number. Throws HostError (2) naming --preset when there is none.
const FactoryPreset& findPreset(const std::vector<FactoryPreset>& presets, const std::string& nameOrNumber);

// Chooses a factory preset through PresentPreset with the component's own record for it. Throws
// HostError (1) when the component refuses.
void selectFactoryPreset(AudioUnit unit, SInt32 number);

// The present preset's name; empty when it has none.
std::string presentPresetName(AudioUnit unit);

}  // namespace host
