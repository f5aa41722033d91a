// A control turned into its look plus caption and readout; the resize grip and the lock shade.
#include "ControlRendering.h"
#include "DrawHelpers.h"
#include "KnobParts.h"
#include "PanelController.h"
#include "Theme.h"

#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/GraphicsContext.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace oru::ui {

namespace {

constexpr double kKnobSweep = 135;  // degrees either side of straight up
constexpr int kKnobMarks = 11;
constexpr double kLargeKnob = 30;   // radius from which knobs get larger text and finer knurl

// The integer step a control shows: value - minValue to the nearest integer, halves away from zero;
// nothing for values that are not finite or do not fit an int.
std::optional<int> step(const Control& c) {
  const double i = std::round(static_cast<double>(c.value) - c.minValue);
  if (!std::isfinite(i) || std::fabs(i) > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(i);
}

double buttonScale(const Control& c) { return c.size > 0 ? c.size : 1.0; }

// Resets the LED border colour even if drawing is left early.
struct LedBorderScope {
  explicit LedBorderScope(int32_t colour) { ledBorderColor() = colour; }
  ~LedBorderScope() { ledBorderColor() = -1; }
  LedBorderScope(const LedBorderScope&) = delete;
  LedBorderScope& operator=(const LedBorderScope&) = delete;
};

}  // namespace

KnobCaptionLayout knobCaptionLayout(double radius, double labelSize) {
  const bool large = radius >= kLargeKnob;
  const double size = labelSize > 0 ? labelSize : (large ? 11 : 8.5);
  // The scale's lower ends lie at 180 - sweep = 45 degrees below the horizontal; the caption clears
  // them and the knob's hit ring, whichever reaches lower.
  const double scaleOuter = radius + 3 + std::max(0.16 * radius, 3.0);
  const double lowest = std::max(std::cos((180 - kKnobSweep) * std::numbers::pi / 180) * scaleOuter, radius + 6);
  const double offset = lowest + 0.9 * size;
  return {size, offset, large ? 1.6 : 0.8, 0.85 * size, offset + size + 1};
}

void PanelController::drawControl(const Control& c) {
  const appkit::Point centre{c.x, c.y};
  switch (c.kind) {
    case kKnob: {
      // drawKnob's look, with the face (all but the pointer) copied from a cache: the frame draws in
      // panel points scaled by `scale` over the view's base space.
      const int32_t marks = knob::markColour(theme);
      if (!knob::drawCachedFace(centre, c.size, kKnobSweep, kKnobMarks, marks, scale)) {
        knob::drawFace(centre, c.size, kKnobSweep, kKnobMarks, marks);
      }
      knob::drawPointer(theme, centre, c.size, normalized(c), kKnobSweep);
      const KnobCaptionLayout layout = knobCaptionLayout(c.size, c.labelSize);
      text(theme, c.label, {c.x, c.y + layout.captionOffset}, layout.captionSize, silk(theme), true,
           layout.captionKern);
      if (c.format) {
        appkit::GraphicsStateScope state;
        text(theme, c.format(c.value), {c.x, c.y + layout.readoutOffset}, layout.readoutSize, rgb(theme.accent), false,
             0.3);
      }
      break;
    }
    case kLedButton: {
      LedBorderScope border(c.ledColor);
      drawLedButton(theme, centre, step(c).value_or(0) != 0, c.label, buttonScale(c));
      break;
    }
    case kRadioRow: {
      const bool all = !c.items.empty() && c.items.back() == "ALL";
      drawRadioRow(theme, centre, step(c).value_or(-1), c.items, all, false, buttonScale(c), c.itemSpacing);
      break;
    }
    default:
      break;
  }
}

void PanelController::drawGrip() {
  const double w = width;
  const double h = shownHeight();
  const appkit::Color colour = rgb(theme.silk, 0.35);
  for (double d : {5.0, 9.0, 13.0}) line({w - 3, h - d}, {w - d, h - 3}, 1, colour);
}

void PanelController::drawLockShade(const Control& c) {
  appkit::GraphicsStateScope state;
  const double r = c.size + 3;
  appkit::Color::black().withAlpha(0.5).setFill();
  appkit::fillEllipseInRect(appkit::makeRect(c.x - r, c.y - r, 2 * r, 2 * r));
}

}  // namespace oru::ui
