// The knob: a dark knurled body with a brushed cap, a scale of marks round it and a pointer.
#include "ControlRendering.h"
#include "DrawHelpers.h"
#include "KnobParts.h"
#include "Theme.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oru::ui {

namespace {

using appkit::Color;
using appkit::Point;

constexpr double kDegree = std::numbers::pi / 180;

appkit::BezierPath circle(Point c, double r) {
  return appkit::BezierPath::oval(appkit::makeRect(c.x - r, c.y - r, 2 * r, 2 * r));
}

void fillCircle(Point c, double r, const Color& color) {
  color.setFill();
  circle(c, r).fill();
}

void strokeCircle(Point c, double r, double width, const Color& color) {
  appkit::BezierPath path = circle(c, r);
  path.setLineWidth(width);
  color.setStroke();
  path.stroke();
}

// Marks from r + 3 outwards, evenly from -sweep to +sweep.
void drawScale(Point c, double r, double sweep, int marks, const Color& color) {
  const double length = knob::markLength(r);
  const double width = r >= 30 ? 1.4 : 1.0;
  for (int k = 0; k < marks; ++k) {
    const double angle = marks > 1 ? 2 * sweep * k / (marks - 1) - sweep : -sweep;
    line(polarPoint(c, angle, r + 3), polarPoint(c, angle, r + 3 + length), width, color);
  }
}

// Radial grooves round the skirt; the even ones catch a light from the upper left.
void drawKnurl(Point c, double r) {
  const int count = r >= 30 ? 110 : 60;
  const double width = std::max(0.016 * r, 0.6);
  for (int l = 0; l < count; ++l) {
    const double angle = l * 360.0 / count;
    const double alpha = l % 2 ? 0.03 : 0.05 + 0.16 * (0.5 + 0.5 * std::cos((angle + 45) * kDegree));
    line(polarPoint(c, angle, 0.8 * r), polarPoint(c, angle, 0.995 * r), width, Color::white().withAlpha(alpha));
  }
}

// Brushed cap: thin wedges whose brightness follows the angle to the light, fine rings over them. The
// wedges end on the cap's edge, which gives what wedges beyond it clipped to the cap would, without the
// cost of a clip.
void drawCapBrush(Point c, double capRadius) {
  constexpr int kWedges = 144;
  constexpr double kWedgeDegrees = 360.0 / kWedges;
  for (int j = 1; j <= kWedges; ++j) {
    const double start = (j - 1) * kWedgeDegrees;
    appkit::BezierPath wedge;
    wedge.moveTo(c);
    // appendArc measures from +x towards +y; ours from straight up.
    wedge.appendArc(c, capRadius, start - 90, start + kWedgeDegrees - 90, false);
    wedge.close();
    Color::white().withAlpha(0.02 + 0.2 * std::pow(std::fabs(std::cos((start + 45) * kDegree)), 6)).setFill();
    wedge.fill();
  }
  const Color ring = Color::black().withAlpha(0.035);
  for (int i = 0;; ++i) {
    const double radius = 2 + 1.6 * i;
    if (radius >= capRadius) break;
    strokeCircle(c, radius, 0.5, ring);
  }
}

}  // namespace

namespace knob {

double markLength(double radius) { return std::max(0.16 * radius, 3.0); }

int32_t markColour(const Theme& theme) { return theme.tick < 0 ? theme.silk : theme.tick; }

void drawFace(Point centre, double radius, double sweep, int marks, int32_t markColour) {
  const double r = radius;
  appkit::GraphicsStateScope state;
  drawScale(centre, r, sweep, marks, rgb(markColour));
  shadowed(shadowDrop(r), shadowBlur(r), 0.9, [&] { fillCircle(centre, r, rgb(0x050505)); });
  appkit::Gradient({{rgb(0x2C2D31), 0}, {rgb(0x121214), 0.6}, {rgb(0x060607), 1}})
      .drawInPath(circle(centre, r), Point{-0.25, 0.4});
  drawKnurl(centre, r);
  appkit::Gradient(rgb(0x55565C), rgb(0x0A0A0B)).drawInPath(circle(centre, 0.8 * r), -90);

  const double capRadius = 0.74 * r;
  fillCircle(centre, capRadius, rgb(0x26272B));
  drawCapBrush(centre, capRadius);
  strokeCircle(centre, capRadius, 1, Color::white().withAlpha(0.16));
  strokeCircle(centre, r - 0.4, 1, Color::black().withAlpha(0.9));
}

void drawPointer(const Theme& theme, Point centre, double radius, float norm, double sweep) {
  const double t = std::isnan(norm) ? 0.0 : std::clamp(static_cast<double>(norm), 0.0, 1.0);
  const double angle = t * 2 * sweep - sweep;
  const double capRadius = 0.74 * radius;
  appkit::GraphicsStateScope state;
  line(polarPoint(centre, angle, 0.5 * capRadius), polarPoint(centre, angle, 0.93 * capRadius),
       std::max(0.05 * radius, 1.8), rgb(theme.knobMark));
}

}  // namespace knob

appkit::Point polarPoint(appkit::Point centre, double angleDegrees, double distance) {
  const double a = angleDegrees * kDegree;
  return {centre.x + distance * std::sin(a), centre.y - distance * std::cos(a)};
}

void drawKnob(const Theme& theme, Point centre, double radius, float norm,
              const std::optional<std::vector<std::string>>& /*names*/, double sweep, int /*optionA*/, int marks,
              int /*optionC*/, int /*optionD*/, bool /*bipolar*/) {
  knob::drawFace(centre, radius, sweep, marks, knob::markColour(theme));
  knob::drawPointer(theme, centre, radius, norm, sweep);
}

}  // namespace oru::ui
