// Paths as lists of elements: shapes and arcs become cubic Béziers here, so bounds and drawing see one
// kind of curve.
#include <AppKit/BezierPath.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace appkit {

namespace {

bool finite(Point p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const Rect& r) noexcept {
  return finite(r.origin) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

// A rectangle with a non-negative size covering the same area.
Rect normalised(const Rect& r) noexcept {
  // An x of 10 with a width of -4 becomes an x of 6 with a width of 4.
  Rect n = r;
  if (n.size.width < 0) {
    n.origin.x += n.size.width;
    n.size.width = -n.size.width;
  }
  if (n.size.height < 0) {
    n.origin.y += n.size.height;
    n.size.height = -n.size.height;
  }
  return n;
}

// Control-point distance of a cubic that follows a quarter circle of radius 1.
constexpr double kQuarterArc = 0.5522847498307936;

// Extremes of one coordinate of the cubic p0 c1 c2 p3 within t in (0, 1), added to lo/hi.
void cubicExtremes(double p0, double c1, double c2, double p3, double& lo, double& hi) noexcept {
  // Derivative / 3 = a t² + b t + c.
  const double a = -p0 + 3 * c1 - 3 * c2 + p3;
  // The extremes lie where this quadratic is zero. For 0, 1, 1, 0 it gives a = 0, b = -2 and c =
  // 1, so t = 0.5 and the value there is 0.75, well short of the control points' 1.
  const double b = 2 * (p0 - 2 * c1 + c2);
  const double c = c1 - p0;
  double roots[2];
  int count = 0;
  // Without a squared term the derivative is a line with one root, and dividing by 2a would blow
  // up. If b vanishes as well, the coordinate has no turning point.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) roots[count++] = -c / b;
  } else {
    const double disc = b * b - 4 * a * c;
    // With a negative discriminant the coordinate only rises or only falls, so its ends are its
    // extremes.
    if (disc >= 0) {
      const double s = std::sqrt(disc);
      roots[count++] = (-b + s) / (2 * a);
      roots[count++] = (-b - s) / (2 * a);
    }
  }
  for (int i = 0; i < count; ++i) {
    const double t = roots[i];
    // The ends are left to bounds, which adds them itself. Written as a negation, the test also
    // drops a NaN root.
    if (!(t > 0 && t < 1)) continue;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
  BezierPath path;
  path.appendRect(r);
  return path;
}

BezierPath BezierPath::oval(const Rect& r) {
  BezierPath path;
  path.appendOval(r);
  return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double xRadius, double yRadius) {
  BezierPath path;
  path.appendRoundedRect(r, xRadius, yRadius);
  return path;
}

void BezierPath::moveTo(Point p) {
  // A point with a NaN or an infinity is ignored and the path stays as it was.
  if (!finite(p)) return;
  elements.push_back({ElementKind::moveTo, {p, {}, {}}});
}

void BezierPath::lineTo(Point p) {
  if (!finite(p)) return;
  // With nothing to draw from, the line only sets the starting point.
  if (!hasCurrentPoint()) {
    moveTo(p);
    return;
  }
  elements.push_back({ElementKind::lineTo, {p, {}, {}}});
}

void BezierPath::curveTo(Point end, Point controlPoint1, Point controlPoint2) {
  if (!finite(end) || !finite(controlPoint1) || !finite(controlPoint2)) return;
  if (!hasCurrentPoint()) {
    // Only the end is kept here; the control points have no start to work with.
    moveTo(end);
    return;
  }
  elements.push_back({ElementKind::curveTo, {controlPoint1, controlPoint2, end}});
}

void BezierPath::close() {
  // A second close in a row adds nothing.
  if (!hasCurrentPoint() || elements.back().kind == ElementKind::close) return;
  elements.push_back({ElementKind::close, {}});
}

void BezierPath::appendArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
  if (!finite(centre) || !std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle)) {
    return;
  }
  radius = std::fabs(radius);
  // The sweep in degrees: positive towards increasing angles, at most one turn.
  double sweep = endAngle - startAngle;
  if (!clockwise) {
    // Whole turns are added until the sweep is not negative: 350 to 10 degrees is -340 and becomes
    // 20. A sweep of 720 is then cut to a single turn of 360.
    if (sweep < 0) sweep += 360 * std::ceil(-sweep / 360);
    sweep = std::min(sweep, 360.0);
  } else {
    // The mirror case: 10 to 350 degrees is 340 and becomes -20.
    if (sweep > 0) sweep -= 360 * std::ceil(sweep / 360);
    sweep = std::max(sweep, -360.0);
  }
  constexpr double kRadians = std::numbers::pi / 180;
  const double a0 = startAngle * kRadians;
  const Point start{centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0)};
  // An existing path is joined to the arc by a straight line, while an empty one starts at the
  // arc.
  if (hasCurrentPoint()) {
    lineTo(start);
  } else {
    moveTo(start);
  }
  // Pieces of at most a quarter turn, each one cubic.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
  // Equal angles leave just the starting point, without a curve.
  if (sweep == 0) return;
  // A sweep of 200 degrees gives three equal pieces of about 66.7. The 1e-9 above keeps a rounding
  // error just over a quarter turn from adding a piece.
  const double step = sweep / pieces * kRadians;
  // Distance from an end of a piece to its control point. A quarter turn gives 4/3 × tan(22.5°) =
  // 0.5523 times the radius, matching kQuarterArc. A clockwise step makes k negative, which turns
  // both control points round.
  const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
  double a = a0;
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const Point p0{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
    const Point p3{centre.x + radius * std::cos(b), centre.y + radius * std::sin(b)};
    // (-sin a, cos a) is the circle's direction at angle a, so the pieces meet without a corner.
    // c2 goes backwards from the far end in the same way.
    const Point c1{p0.x - k * std::sin(a), p0.y + k * std::cos(a)};
    const Point c2{p3.x + k * std::sin(b), p3.y - k * std::cos(b)};
    elements.push_back({ElementKind::curveTo, {c1, c2, p3}});
    a = b;
  }
}

void BezierPath::appendRect(const Rect& rect) {
  if (!finite(rect)) return;
  const Rect r = normalised(rect);
  moveTo(r.origin);
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}

void BezierPath::appendOval(const Rect& rect) {
  // Radii of half the size leave no straight parts. fabs is needed because rect is not normalised
  // yet.
  appendRoundedRect(rect, std::fabs(rect.size.width) / 2, std::fabs(rect.size.height) / 2);
}

void BezierPath::appendRoundedRect(const Rect& rect, double xRadius, double yRadius) {
  if (!finite(rect) || !std::isfinite(xRadius) || !std::isfinite(yRadius)) return;
  const Rect r = normalised(rect);
  // A width of 10 with a radius of 8 gives 5, so opposite corners never overlap. std::clamp needs
  // an upper limit of at least 0, which normalising ensures.
  const double rx = std::clamp(xRadius, 0.0, r.size.width / 2);
  const double ry = std::clamp(yRadius, 0.0, r.size.height / 2);
  // A corner needs both radii; if either is zero, all corners are square.
  if (rx <= 0 || ry <= 0) {
    appendRect(r);
    return;
  }
  // With a radius of 10 the control point lies 5.52 past the straight part, 4.48 short of the
  // corner.
  const double kx = rx * kQuarterArc;
  const double ky = ry * kQuarterArc;
  const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  // Clockwise as seen, from the left end of the top edge's straight part.
  moveTo({x0 + rx, y0});
  lineTo({x1 - rx, y0});
  curveTo({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
  lineTo({x1, y1 - ry});
  curveTo({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
  lineTo({x0 + rx, y1});
  curveTo({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
  lineTo({x0, y0 + ry});
  curveTo({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
  close();
}

void BezierPath::append(const BezierPath& other) {
  // Copied as they are, with no line joining the two paths.
  elements.insert(elements.end(), other.elements.begin(), other.elements.end());
}

Rect BezierPath::bounds() const noexcept {
  // Otherwise the infinite starting limits would end up in the result.
  if (elements.empty()) return Rect{};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto add = [&](Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  Point current, start;
  for (const Element& e : elements) {
    switch (e.kind) {
      case ElementKind::moveTo:
        add(e.points[0]);
        current = start = e.points[0];
        break;
      case ElementKind::lineTo:
        add(e.points[0]);
        current = e.points[0];
        break;
      case ElementKind::curveTo:
        // Control points are not added, since the curve need not reach them and the box would be
        // too big. The start was added with an earlier element.
        add(e.points[2]);
        cubicExtremes(current.x, e.points[0].x, e.points[1].x, e.points[2].x, x0, x1);
        cubicExtremes(current.y, e.points[0].y, e.points[1].y, e.points[2].y, y0, y1);
        current = e.points[2];
        break;
      case ElementKind::close:
        // The pen returns to the start of the subpath, and a curve that follows is measured from
        // there.
        current = start;
        break;
    }
  }
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

void BezierPath::setLineWidth(double points) noexcept {
  // Negative, infinite and NaN widths all become 0.
  width = std::isfinite(points) && points > 0 ? points : 0;
}

void BezierPath::setMiterLimit(double limit) noexcept {
  miter = std::isfinite(limit) && limit >= 1 ? limit : 1;
}

void BezierPath::setLineDash(std::vector<double> pattern, double phase) {
  // One negative or non-finite length rejects the whole pattern, as does one without a positive
  // length. An empty pattern fails the second test and clears the dash as well.
  const bool usable = std::all_of(pattern.begin(), pattern.end(), [](double v) { return std::isfinite(v) && v >= 0; }) &&
                      std::any_of(pattern.begin(), pattern.end(), [](double v) { return v > 0; });
  dash = usable ? std::move(pattern) : std::vector<double>{};
  dashPhase = std::isfinite(phase) ? phase : 0;
}

}  // namespace appkit
