// The controller's header operations: the factory presets and the present one read from the instance,
// stepping and choosing presets (the pop-up menu), and the drawer state in the user defaults.
#include "PanelController.h"
#include "PresentPreset.h"
#include "Rack.h"

#include <AppKit/Menu.h>
#include <AppKit/UserDefaults.h>
#include <oru/CFRef.h>

namespace oru::ui {

std::vector<std::pair<int32_t, std::string>> PanelController::factoryPresets() const {
  std::vector<std::pair<int32_t, std::string>> presets;
  if (!au) return presets;
  CFArrayRef array = nullptr;
  UInt32 size = sizeof array;
  if (AudioUnitGetProperty(au, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &array, &size) != noErr) {
    return presets;
  }
  const CFRef<CFArrayRef> owned(array);
  if (!owned) return presets;
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    // The elements are the instance's own records, borrowed.
    const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i));
    if (preset) presets.emplace_back(preset->presetNumber, rack::copyText(preset->presetName));
  }
  return presets;
}

int PanelController::currentPresetIndex() const {
  const std::optional<rack::PresentPreset> present = rack::readPresentPreset(au);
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
  if (n == 0) return;
  const auto& [number, name] = presets[static_cast<size_t>(((index % n) + n) % n)];
  const CFRef<CFStringRef> presetName(CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8));
  const AUPreset preset{number, presetName.get()};
  AudioUnitSetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, sizeof preset);
  poll();
}

void PanelController::popupPresetMenu(const appkit::Rect& panelRect) {
  const std::shared_ptr<appkit::View> host = view.lock();
  if (!host) return;
  std::vector<std::string> names;
  for (auto& preset : factoryPresets()) names.push_back(std::move(preset.second));
  const int current = currentPresetIndex();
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
  staticImage.reset();
  if (onResize) onResize();
}

namespace rack {

void applyPresetMenuChoice(PanelController& pc, int chosen, int current) {
  if (chosen >= 0 && chosen != current) pc.selectPreset(chosen);
}

}  // namespace rack

}  // namespace oru::ui
