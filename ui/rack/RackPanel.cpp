// The rack panel: a controller of the rack's width with the drawer and the header's hot spots.
#include "Rack.h"

#include <AppKit/Workspace.h>
#include <UpdateCheck.h>

#include <utility>

namespace oru::ui::rack {

std::unique_ptr<PanelController> makePanel(std::unique_ptr<PanelInstance> instance, const std::string& key,
                                           double height) {
  auto pc = std::make_unique<PanelController>(std::move(instance), appkit::Size{kRackWidth, height}, key);
  // A height above 0 also makes drawChrome paint the drawer tab.
  pc->drawerHeight = kDrawerHeight;
  // Reads the defaults under the key given to the constructor, so the panel opens with the drawer
  // as it was last left.
  pc->loadDrawerState();
  using Spot = PanelController::HotSpot;
  // The handlers capture nothing and work on the controller passed in. Stepping may hand
  // selectPreset a position past either end, which it wraps.
  pc->hotSpots = {
      Spot{kPrev, [](PanelController& c, appkit::Point) { c.selectPreset(c.currentPresetIndex() - 1); }, {}},
      Spot{kNext, [](PanelController& c, appkit::Point) { c.selectPreset(c.currentPresetIndex() + 1); }, {}},
      Spot{kPreset, [](PanelController& c, appkit::Point) { c.popupPresetMenu(kPreset); }, {}},
      Spot{kDrawerBtn, [](PanelController& c, appkit::Point) { c.toggleDrawer(); }, {}},
      Spot{kUpdate,
           [](PanelController&, appkit::Point) {
             // The spot exists even while no notice is drawn, so a click there must then do
             // nothing.
             if (update::available()) appkit::openURL(update::pageURL());
           },
           {}},
  };
  return pc;
}

}  // namespace oru::ui::rack
