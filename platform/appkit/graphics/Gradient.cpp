// Gradients as cairo patterns (padded at both ends) filling a rectangle or a path.
#include "CairoContext.h"
#include "PathCairo.h"
#include "ShadowPaint.h"

#include <AppKit/Gradient.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace appkit {

using namespace detail;

namespace {

// Stops at the same location keep the order they are added in, which gives a hard edge between
// their colours.
void addStops(cairo_pattern_t* pattern, const std::vector<Gradient::Stop>& stops) {
  for (const Gradient::Stop& s : stops) {
    cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.red, s.color.green, s.color.blue,
                                      s.color.alpha);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

// The linear pattern across r at angle (degrees, counter-clockwise as seen, so y flips).
cairo_pattern_t* linearPattern(const Rect& r, double angle, const std::vector<Gradient::Stop>& stops) {
  // A non-finite angle counts as 0, which runs left to right. 90 degrees gives dx = 0 and dy = −1,
  // from bottom to top.
  const double a = (std::isfinite(angle) ? angle : 0) * std::numbers::pi / 180;
  const double dx = std::cos(a);
  const double dy = -std::sin(a);
  // Half the extent of the rectangle's corners along the direction.
  const double half = std::fabs(r.size.width / 2 * dx) + std::fabs(r.size.height / 2 * dy);
  const double cx = r.midX(), cy = r.midY();
  // A 100 × 40 rectangle has half = 50 at 0 degrees, 20 at 90 and about 49.5 at 45, so locations 0
  // and 1 fall on the outermost corners along the direction.
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
  addStops(pattern, stops);
  return pattern;
}

// The first colour sits at the rectangle's centre, and relative moves only the centre of the end
// circle: (0, 0) is the middle, ±1 an edge. Clamping keeps that centre inside the rectangle.
cairo_pattern_t* radialPattern(const Rect& r, Point relative, const std::vector<Gradient::Stop>& stops) {
  const double rx = std::isfinite(relative.x) ? std::clamp(relative.x, -1.0, 1.0) : 0;
  const double ry = std::isfinite(relative.y) ? std::clamp(relative.y, -1.0, 1.0) : 0;
  const double cx = r.midX(), cy = r.midY();
  const double ex = cx + rx * r.size.width / 2;
  const double ey = cy - ry * r.size.height / 2;  // +y is up as seen
  // The end circle reaches the farthest corner, so it covers the whole rectangle and encloses the
  // start point. For 100 × 40 with relative (1, 0), the radius is hypot(100, 20) ≈ 102.
  double radius = 0;
  for (double x : {r.minX(), r.maxX()}) {
    for (double y : {r.minY(), r.maxY()}) radius = std::max(radius, std::hypot(x - ex, y - ey));
  }
  cairo_pattern_t* pattern = cairo_pattern_create_radial(cx, cy, 0, ex, ey, radius);
  addStops(pattern, stops);
  return pattern;
}

// Fills path (already valid, non-empty bounds) with pattern, with the shadow; takes the pattern over.
void fillWithPattern(CairoContext& context, const BezierPath& path, cairo_pattern_t* pattern) {
  cairo_t* cr = context.cairo();
  const cairo_fill_rule_t rule = cairoFillRule(path.windingRule());
  setCairoPath(cr, path);
  // Set before the extents are measured, because the winding rule decides which areas count as
  // filled.
  cairo_set_fill_rule(cr, rule);
  double x0, y0, x1, y1;
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  // The path was needed only for measuring. The callback sets path, rule and source again on the
  // target it is given and does not rely on what was left on cr.
  cairo_new_path(cr);
  paintWithShadow(context, userToDevice(cr, x0, y0, x1, y1), [&](cairo_t* target) {
    setCairoPath(target, path);
    cairo_set_fill_rule(target, rule);
    cairo_set_source(target, pattern);
    cairo_fill(target);
  });
  cairo_pattern_destroy(pattern);
}

// NaN and infinite sizes fail here as well as empty ones, so a path with no width or height, such
// as a straight horizontal line, draws nothing.
bool drawable(const Rect& r) noexcept {
  return std::isfinite(r.size.width) && std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

}  // namespace

Gradient::Gradient(const Color& start, const Color& end) : colorStops{{start, 0}, {end, 1}} {}

Gradient::Gradient(std::vector<Stop> stops) : colorStops(std::move(stops)) {
  // Done before sorting, since a NaN location would break the ordering std::stable_sort requires.
  for (Stop& s : colorStops) s.location = std::isfinite(s.location) ? std::clamp(s.location, 0.0, 1.0) : 0;
  // Stable, so stops sharing a location stay in the order the caller gave.
  std::stable_sort(colorStops.begin(), colorStops.end(),
                   [](const Stop& a, const Stop& b) { return a.location < b.location; });
}

void Gradient::drawInRect(const Rect& r, double angle) const {
  drawInPath(BezierPath::rect(r), angle);
}

void Gradient::drawInPath(const BezierPath& path, double angle) const {
  CairoContext* context = drawableCurrentContext();
  // The gradient spans the path's bounds, not its filled area, so a narrow shape may not show the
  // end colours.
  const Rect bounds = path.bounds();
  if (!context || colorStops.empty() || !drawable(bounds)) return;
  // The pattern is created only after the checks have passed, because fillWithPattern is what
  // releases it.
  fillWithPattern(*context, path, linearPattern(bounds, angle, colorStops));
}

void Gradient::drawInRect(const Rect& r, Point relativeCenter) const {
  drawInPath(BezierPath::rect(r), relativeCenter);
}

void Gradient::drawInPath(const BezierPath& path, Point relativeCenter) const {
  CairoContext* context = drawableCurrentContext();
  const Rect bounds = path.bounds();
  if (!context || colorStops.empty() || !drawable(bounds)) return;
  fillWithPattern(*context, path, radialPattern(bounds, relativeCenter, colorStops));
}

}  // namespace appkit
