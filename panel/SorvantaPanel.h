// The compressor's panel: what the plug-in's view factory builds for each editor window. Main thread.
#pragma once

#include <PanelController.h>
#include <PanelInstance.h>

#include <memory>

namespace oru::ui {

// The panel of instance (may be null) on the rack (panel key "sorvanta"), with its own palette and display
// state attached; the caller owns it. A panel builder (PanelBuilder.h).
std::unique_ptr<PanelController> buildSorvantaPanel(std::unique_ptr<PanelInstance> instance);

}  // namespace oru::ui
