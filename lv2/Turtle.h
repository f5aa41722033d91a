// The bundle's Turtle, written from the contract and the port tables at build time, so that the ports the
// hosts see cannot drift from the parameter table: the manifest (plug-ins, their UI and presets, with the
// files that describe them), the plug-ins with their ports and the UI with what it needs of the host, and the
// factory presets as port values.
#pragma once

#include <string>
#include <string_view>

namespace oru::lv2 {

// The documents' file names inside the bundle.
inline constexpr std::string_view kManifestFile = "manifest.ttl";
std::string pluginFileName();  // the binary's name with ".ttl" for ".so"
inline constexpr std::string_view kPresetsFile = "presets.ttl";

// Each throws std::logic_error when the tables cannot give a valid description (an empty or repeated
// port symbol).
std::string manifestDocument();
std::string pluginDocument();
std::string presetsDocument();

// A value as a Turtle number that reads back as the same float: the shortest fixed notation, always with
// a decimal point ("-20.0", "0.1", "3.2").
std::string turtleNumber(float value);

}  // namespace oru::lv2
