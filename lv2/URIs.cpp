/*
 * Each URI is the contract's base plus a '#' fragment or, for statusURI, the caller's suffix as
 * given; edition and preset numbers are looked up through the bounds-checked at().
 */
#include "URIs.h"

#include "PortSymbol.h"
#include "Ports.h"

#include <Presets.h>
#include <Product.h>

namespace oru::lv2 {

std::string pluginURI(unsigned edition) {
  return std::string(contract::kProduct.pluginURI) + "#" + kEditions.at(edition).fragment;
}

std::string presetURI(unsigned preset) {
  return std::string(contract::kProduct.pluginURI) + "#preset_" + portSymbol(contract::kPresets.at(preset).name);
}

std::string uiURI() { return std::string(contract::kProduct.pluginURI) + "#ui"; }

std::string statusURI(const char* suffix) { return std::string(contract::kProduct.pluginURI) + suffix; }

}  // namespace oru::lv2
