// sorvanta state show: the name of a saved state and the parameters it sets, decoded by the host from
// the state's parameter blob and named through the component's parameter descriptions.
#include "Commands.h"
#include "ComponentHost.h"
#include "JsonValues.h"
#include "Parameters.h"
#include "StateFile.h"

#include <cstdio>
#include <iostream>

namespace host {

// Nothing is written to the unit: what it would take is predicted entry by entry with
// ignoredBecause and clampToRange. Entries keep blob order, and an ID that occurs twice is listed
// twice.
int runStateShow(const CommandLine& line) {
  const StateShowOptions& o = line.stateShow;
  ComponentHost component(locateBundle(line.componentPath));
  const ParameterTable table(component.unit());
  const SavedState state = readStateFile(o.file, component.description());

  if (o.json) {
    Json parameters = Json::array();
    for (const StateEntry& entry : state.entries) {
      const Parameter* p = table.byId(entry.id);
      // An ID the table does not know leaves p null, and the name then becomes JSON null.
      Json item = {{"id", entry.id}, {"name", p ? Json(p->name) : Json()}, {"value", jsonNumber(entry.value)}};
      // value stays the number as saved, even when clamped. An item carries either ignored or
      // text; a null p always gives a reason, so the else branch can dereference it.
      if (const std::string reason = ignoredBecause(p, entry.value); !reason.empty()) {
        item["ignored"] = reason;
      } else {
        item["text"] = formatValue(*p, clampToRange(*p, entry.value));
      }
      parameters.push_back(item);
    }
    const Json shown = {{"name", state.name ? Json(*state.name) : Json()}, {"parameters", parameters}};
    std::cout << shown.dump(2) << '\n';
    return 0;
  }

  std::printf("%s: \"%s\", %zu parameters\n", o.file.c_str(), state.name ? state.name->c_str() : "(no name)",
              state.entries.size());
  for (const StateEntry& entry : state.entries) {
    const Parameter* p = table.byId(entry.id);
    const std::string reason = ignoredBecause(p, entry.value);
    if (!reason.empty()) {
      std::printf("  %3u  %-16s %s (ignored: %s)\n", entry.id, p ? p->name.c_str() : "?",
                  formatNumber(entry.value).c_str(), reason.c_str());
      continue;
    }
    const float restored = clampToRange(*p, entry.value);
    // With a range of 0 to 10, a saved 12 is displayed as 10, followed by "(saved as 12)".
    std::printf("  %3u  %-16s %s%s\n", entry.id, p->name.c_str(), displayValue(*p, restored).c_str(),
                restored != entry.value ? (" (saved as " + formatNumber(entry.value) + ")").c_str() : "");
  }
  return 0;
}

}  // namespace host
