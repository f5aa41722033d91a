// The mouse and the wheel: a press goes to the topmost enabled hot spot, else the resize grip, else the
// first control under it; a drag turns a held knob or resizes the panel; the release ends either.
#include "PanelController.h"
#include "ControlGeometry.h"

#include <algorithm>
#include <cmath>

namespace oru::ui {

namespace {

// Vertical travel in panel points for a knob's whole range: a drag, then a drag with Shift (fine).
constexpr double kDragTravel = 180;
constexpr double kFineDragTravel = 1600;
// Wheel travel for the whole range, in the view's scaled wheel units: plain, then with Shift.
constexpr double kWheelTravel = 150;
constexpr double kFineWheelTravel = 1500;

// The grip is the square of this size in the panel's bottom-right corner, in panel points.
constexpr double kGripSize = 18;

// The radio item whose centre is nearest to p; the lower index wins a tie. The row has items.
size_t nearestRadioItem(const Control& c, appkit::Point p) {
  size_t best = 0;
  double bestDistance = 0;
  for (size_t j = 0; j < c.items.size(); ++j) {
    const double distance = std::hypot(p.x - geometry::radioItemX(c, j), p.y - c.y);
    if (j == 0 || distance < bestDistance) {
      best = j;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

void PanelController::mouseDown(appkit::Point viewPoint, int clickCount, bool /*shift*/) {
  const appkit::Point q{viewPoint.x / scale, viewPoint.y / scale};

  // The last hot spot added lies on top.
  for (size_t i = hotSpots.size(); i-- > 0;) {
    const HotSpot& spot = hotSpots[i];
    if (!appkit::rectContainsPoint(spot.rect, q) || (spot.enabled && !spot.enabled(*this))) continue;
    // A copy: the action may replace the hot spots.
    const auto action = spot.action;
    action(*this, q);
    return;
  }

  if (q.x > width - kGripSize && q.y > shownHeight() - kGripSize) {
    if (clickCount >= 2) {
      resizeTo(1.0);
      saveScale();
    } else {
      gripDragging = true;
      gripStartX = viewPoint.x;
      gripStartY = viewPoint.y;
      gripStartScale = scale;
    }
    return;
  }

  const int i = hit(q);
  activeControl = i;
  if (i < 0) return;
  Control& c = controls[static_cast<size_t>(i)];
  switch (c.kind) {
    case kKnob:
      // The gesture stays open until the release.
      gesture(c, true);
      if (clickCount >= 2) set(c, c.defaultValue);
      dragAnchorY = q.y;
      dragStartNorm = normalized(c);
      break;
    case kLedButton:
      gesture(c, true);
      set(c, c.value < (c.minValue + c.maxValue) / 2 ? c.maxValue : c.minValue);
      gesture(c, false);
      activeControl = -1;
      break;
    case kRadioRow:
      gesture(c, true);
      set(c, c.minValue + static_cast<float>(nearestRadioItem(c, q)));
      gesture(c, false);
      activeControl = -1;
      break;
    default:
      activeControl = -1;
      break;
  }
}

void PanelController::mouseDragged(appkit::Point viewPoint, bool shift) {
  if (gripDragging) {
    // The dominant axis resizes, and the grip stays under the pointer along it: across, the view grows by
    // the horizontal travel; down, by the vertical travel, which counts in the aspect of the view as shown,
    // the open drawer included (the view's height grows by its whole height times the change of scale).
    const double dx = viewPoint.x - gripStartX;
    const double dy = (viewPoint.y - gripStartY) * width / shownHeight();
    const double d = std::abs(dy) <= std::abs(dx) ? dx : dy;
    resizeTo(gripStartScale + d / width);
    return;
  }
  if (activeControl < 0 || static_cast<size_t>(activeControl) >= controls.size()) return;
  Control& c = controls[static_cast<size_t>(activeControl)];
  const double travel = shift ? kFineDragTravel : kDragTravel;
  // Upward movement (smaller y) raises the value.
  const double t = dragStartNorm + (dragAnchorY - viewPoint.y / scale) / travel;
  set(c, denormalized(c, static_cast<float>(std::clamp(t, 0.0, 1.0))));
}

void PanelController::mouseUp() {
  if (gripDragging) {
    gripDragging = false;
    saveScale();
    return;
  }
  if (activeControl < 0) return;
  if (static_cast<size_t>(activeControl) < controls.size()) gesture(controls[static_cast<size_t>(activeControl)], false);
  activeControl = -1;
}

void PanelController::scroll(appkit::Point viewPoint, double delta, bool shift) {
  const int i = hit({viewPoint.x / scale, viewPoint.y / scale});
  if (i < 0) return;
  Control& c = controls[static_cast<size_t>(i)];
  if (c.kind != kKnob) return;
  const double travel = shift ? kFineWheelTravel : kWheelTravel;
  const double t = normalized(c) + delta / travel;
  set(c, denormalized(c, static_cast<float>(std::clamp(t, 0.0, 1.0))));
}

}  // namespace oru::ui
