// The compressor's panel: what the plug-in's view factory builds for each editor window. Main thread.
#pragma once

#include <PanelController.h>

#include <AudioToolbox/AudioToolbox.h>

#include <memory>

namespace oru::ui {

// The panel of the instance au on the rack (panel key "sorvanta"), with its own palette and display state
// attached; the caller owns it. A panel builder (PanelBuilder.h).
std::unique_ptr<PanelController> buildSorvantaPanel(AudioUnit au);

}  // namespace oru::ui
