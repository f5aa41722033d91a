// How a view gets its panel: a builder makes the controller of one instance, filled with its controls, hot
// spots and drawing hooks. The view takes the builder as a function, so that tests and other products can
// hand it their own. Main thread.
#pragma once

#include "PanelController.h"

#include <AudioToolbox/AudioToolbox.h>

#include <functional>
#include <memory>

namespace oru::ui {

// Builds the panel of the instance au; the caller owns the result. Null when no panel can be made.
using PanelBuilder = std::function<std::unique_ptr<PanelController>(AudioUnit au)>;

// The product's panel on the rack (key "sorvanta"); the panel the plug-in's view factory builds.
std::unique_ptr<PanelController> buildSorvantaPanel(AudioUnit au);

}  // namespace oru::ui
