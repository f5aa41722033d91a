// The looks of the parameter-bound controls: the knob, the LED button and the radio row, drawn into the
// current graphics context in panel points (y down) with the colours of the theme given. The layout
// functions give the geometry the drawing uses, so callers (hit areas, captions, the product's rings) and
// tests share it. Angles of circular controls are in degrees from straight up, clockwise as seen.
// Main thread only.
#pragma once

#include "Theme.h"

#include <AppKit/Geometry.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oru::ui {

// The point at angle degrees (from straight up, clockwise) and distance from centre (points).
appkit::Point polarPoint(appkit::Point centre, double angleDegrees, double distance);

// Where a knob's caption and value readout go, in points, for a knob of radius and a caption size
// (labelSize <= 0 picks it from the radius). Offsets are below the knob's centre.
struct KnobCaptionLayout {
  double captionSize;
  double captionOffset;  // below the scale's lower ends
  double captionKern;
  double readoutSize;
  double readoutOffset;
};
KnobCaptionLayout knobCaptionLayout(double radius, double labelSize);

// An LED button of scale factor k centred on centre: its body and where its label goes (points).
struct LedButtonLayout {
  appkit::Rect body;
  double cornerRadius;
  appkit::Point labelCentre;
  double labelSize;
};
LedButtonLayout ledButtonLayout(appkit::Point centre, double scale);

// A radio row of count items at scale factor k and pitch factor spacing: item sizes, pitch and text
// size (points), and the centre of each item.
struct RadioRowLayout {
  appkit::Point centre;
  int count;
  appkit::Size item;
  double pitch;
  double cornerRadius;
  double textSize;

  appkit::Point itemCentre(int index) const;
  appkit::Rect itemRect(int index) const;
};
RadioRowLayout radioRowLayout(appkit::Point centre, int count, double scale, double spacing);

// A knob of radius (points) showing norm (0..1, clamped; not a number counts as 0) on a scale from
// -sweep to +sweep degrees with marks scale marks. names, the options (-1 = none) and bipolar are
// accepted for other looks; the look drawn here does not use them.
void drawKnob(const Theme& theme, appkit::Point centre, double radius, float norm,
              const std::optional<std::vector<std::string>>& names, double sweep, int optionA, int marks, int optionC,
              int optionD, bool bipolar);

// An LED button at scale factor (1 = a 32 x 20 point body), lit when on, with its label below. The border
// is ledBorderColor() when that is set (>= 0), else a thin dark line.
void drawLedButton(const Theme& theme, appkit::Point centre, bool on, std::string_view label, double scale);

// A row of items left to right, centred on centre, with items[index] lit (any other index lights none).
// all and vertical are accepted for other looks; the look drawn here is a horizontal row.
void drawRadioRow(const Theme& theme, appkit::Point centre, int index, const std::vector<std::string>& items, bool all,
                  bool vertical, double scale, double spacing);

}  // namespace oru::ui
