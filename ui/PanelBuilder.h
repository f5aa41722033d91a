// How a view gets its panel: a builder makes the controller of one instance, filled with its controls, hot
// spots and drawing hooks. The view takes the builder as a function, so that each product and each test
// hands it its own. Main thread.
#pragma once

#include "PanelController.h"

#include <AudioToolbox/AudioToolbox.h>

#include <functional>
#include <memory>

namespace oru::ui {

// Builds the panel of the instance au; the caller owns the result. Null when no panel can be made.
using PanelBuilder = std::function<std::unique_ptr<PanelController>(AudioUnit au)>;

}  // namespace oru::ui
