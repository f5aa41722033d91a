// sorvanta presets: the factory presets by number and name.
#include "Commands.h"
#include "ComponentHost.h"
#include "JsonValues.h"
#include "Presets.h"

#include <cstdio>
#include <iostream>

namespace host {

// Both forms keep the component's order. With no presets, the plain form prints nothing and still
// returns 0.
int runPresets(const CommandLine& line) {
  ComponentHost component(locateBundle(line.componentPath));
  const std::vector<FactoryPreset> presets = readFactoryPresets(component.unit());
  if (line.presets.json) {
    // Made an array explicitly, so that a component without presets gives an empty list in the
    // JSON, not null.
    Json list = Json::array();
    for (const FactoryPreset& preset : presets) list.push_back({{"number", preset.number}, {"name", preset.name}});
    std::cout << Json{{"presets", list}}.dump(2) << '\n';
    return 0;
  }
  for (const FactoryPreset& preset : presets) std::printf("%3d  %s\n", preset.number, preset.name.c_str());
  return 0;
}

}  // namespace host
