// The URIs of the product's LV2 resources, under the base URI the contract names.
#pragma once

#include <string>

namespace oru::lv2 {

// The plug-in of kEditions[edition]: the base, '#' and the edition's fragment.
std::string pluginURI(unsigned edition);
// Factory preset number `preset` (the contract's order): the base, "#preset_" and its name as a symbol.
std::string presetURI(unsigned preset);
// The panel's UI, one for both plug-ins: the base and "#ui".
std::string uiURI();
// A term of the panel's conversation with its plug-in (StatusAtoms.h): the base and the suffix.
std::string statusURI(const char* suffix);

}  // namespace oru::lv2
