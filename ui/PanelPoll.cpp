// The poll behind the view's 30 Hz timer: the update notice, whether audio is running, the controls'
// values and the meters, each read from the instance and compared with what the panel last showed.
#include "PanelController.h"

#include <CoreFoundation/CoreFoundation.h>
#include <RenderStatus.h>
#include <UpdateCheck.h>

#include <cmath>
#include <optional>

namespace oru::ui {

namespace {

// Audio counts as running while the render counter moved within this many seconds.
constexpr double kActivitySeconds = 0.6;
// Meter moves up to this size are not worth a redraw.
constexpr float kMeterResolution = 0.01f;

}  // namespace

bool PanelController::poll() {
  bool redraw = false;

  const auto generation = static_cast<int32_t>(update::generation());
  if (generation != updateGeneration) {
    updateGeneration = generation;
    redraw = true;
  }

  // A missing instance or a failed read counts as rendering: better a live display than a dead one.
  bool active = true;
  if (const std::optional<contract::RenderStatus> status = instance ? instance->renderStatus() : std::nullopt) {
    const double now = CFAbsoluteTimeGetCurrent();
    if (status->renderCount != renderCounter) {
      renderCounter = status->renderCount;
      renderCounterTime = now;
    }
    active = status->bypassed == 0 && now - renderCounterTime < kActivitySeconds;
  }
  if (active != audioActive) {
    audioActive = active;
    redraw = true;
  }

  for (Control& c : controls) {
    const std::optional<float> value = instanceValue(c.param);
    if (!value) continue;
    if (!(*value == c.value)) {  // a NaN on either side counts as a change
      c.value = *value;
      redraw = true;
    }
  }

  for (auto& [param, shown] : meters) {
    const std::optional<float> value = instanceValue(param);
    if (!value) continue;
    if (std::abs(*value - shown) > kMeterResolution) {
      shown = *value;
      redraw = true;
    }
  }

  if (onPoll && onPoll(*this)) redraw = true;
  return redraw;
}

}  // namespace oru::ui
