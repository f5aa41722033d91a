// The controller's header operations: the factory presets and the present one read from the instance,
// stepping and choosing presets (the pop-up menu), and the drawer state in the user defaults.
#include "PanelController.h"
#include "Rack.h"

#include <AppKit/Menu.h>
#include <AppKit/UserDefaults.h>

namespace oru::ui {

// Read afresh from the instance on each call. A position in this list is what the menu,
// currentPresetIndex and selectPreset exchange; the preset's own number may differ from it.
std::vector<std::pair<int32_t, std::string>> PanelController::factoryPresets() const {
  std::vector<std::pair<int32_t, std::string>> presets;
  if (!instance) return presets;
  for (FactoryPreset& preset : instance->factoryPresets()) presets.emplace_back(preset.number, std::move(preset.name));
  return presets;
}

// Gives -1 without an instance, after a failed read, or when the present number is not in the
// factory list, as with a user preset's negative number.
int PanelController::currentPresetIndex() const {
  const std::optional<PresentPreset> present = instance ? instance->presentPreset() : std::nullopt;
  if (!present) return -1;
  const auto presets = factoryPresets();
  int index = -1;
  for (size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].first == present->number) index = static_cast<int>(i);
  }
  return index;
}

void PanelController::selectPreset(int index) {
  const auto presets = factoryPresets();
  const int n = static_cast<int>(presets.size());
  if (n == 0) return;  // also without an instance
  // Wraps at both ends. C++'s % keeps the sign, hence the added n: with 8 presets, -1 becomes 7
  // and 8 becomes 0.
  const auto& [number, name] = presets[static_cast<size_t>(((index % n) + n) % n)];
  instance->choosePreset(FactoryPreset{number, name});
  // Brings the controls and meters up to the new preset now, not at the timer's next tick.
  poll();
}

void PanelController::popupPresetMenu(const appkit::Rect& panelRect) {
  // The locked pointer keeps the host view alive while the menu is open.
  const std::shared_ptr<appkit::View> host = view.lock();
  if (!host) return;
  std::vector<std::string> names;
  for (auto& preset : factoryPresets()) names.push_back(std::move(preset.second));
  const int current = currentPresetIndex();
  // Panel points become view points: at scale 1.5, x 346 turns into 519.
  const appkit::Rect anchor = appkit::makeRect(panelRect.origin.x * scale, panelRect.origin.y * scale,
                                               panelRect.size.width * scale, panelRect.size.height * scale);
  const int chosen = appkit::popUpMenu(names, current >= 0 ? current : -1, *host, anchor);
  rack::applyPresetMenuChoice(*this, chosen, current);
}

void PanelController::loadDrawerState() {
  drawerOpen = appkit::UserDefaults::standard().boolForKey(key(rack::kDrawerOpenName));
}

void PanelController::toggleDrawer() {
  drawerOpen = !drawerOpen;
  appkit::UserDefaults::standard().setBool(key(rack::kDrawerOpenName), drawerOpen);
  // The static picture contains the drawer and the tab's arrow, so it must be drawn again.
  staticImage.reset();
  if (onResize) onResize();
}

namespace rack {

void applyPresetMenuChoice(PanelController& pc, int chosen, int current) {
  // With current at -1, picking any item selects it.
  if (chosen >= 0 && chosen != current) pc.selectPreset(chosen);
}

}  // namespace rack

}  // namespace oru::ui
