// How a view gets its panel: a builder makes the controller of one instance, filled with its controls, hot
// spots and drawing hooks. The view takes the builder as a function, so that each product and each test
// hands it its own. Main thread.
#pragma once

#include "PanelController.h"
#include "PanelInstance.h"

#include <functional>
#include <memory>

namespace oru::ui {

// Builds the panel of instance (may be null), which the panel then owns; the caller owns the result. Null
// when no panel can be made.
using PanelBuilder = std::function<std::unique_ptr<PanelController>(std::unique_ptr<PanelInstance> instance)>;

}  // namespace oru::ui
