// Filling, stroking and clipping with paths in the current context, and the rectangle and ellipse
// shortcuts.
#include "CairoContext.h"
#include "PathCairo.h"
#include "ShadowPaint.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Drawing.h>

#include <cmath>

namespace appkit {

namespace detail {

// Replaces whatever path cr holds. Cairo transforms each point as it is added, so cr's transform
// must be in place first and the path is rebuilt for each context it is drawn on.
void setCairoPath(cairo_t* cr, const BezierPath& path) {
  cairo_new_path(cr);
  for (const BezierPath::Element& e : path.pathElements()) {
    const Point* p = e.points;
    switch (e.kind) {
      case BezierPath::ElementKind::moveTo:
        cairo_move_to(cr, p[0].x, p[0].y);
        break;
      case BezierPath::ElementKind::lineTo:
        cairo_line_to(cr, p[0].x, p[0].y);
        break;
      case BezierPath::ElementKind::curveTo:
        cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        break;
      case BezierPath::ElementKind::close:
        cairo_close_path(cr);
        break;
    }
  }
}

void setCairoStroke(cairo_t* cr, const BezierPath& path) {
  double width = path.lineWidth();
  if (width <= 0) {
    // The thinnest visible line: one device pixel.
    double dx = 1, dy = 1;
    // The result follows cr's present transform: at a scale of 2, one device pixel is 0.5 units,
    // so width becomes 0.5. With scales of 2 and 1 the distances are 0.5 and 1, and the smaller is
    // used.
    cairo_device_to_user_distance(cr, &dx, &dy);
    width = std::min(std::fabs(dx), std::fabs(dy));
  }
  cairo_set_line_width(cr, width);
  switch (path.lineCapStyle()) {
    case LineCap::butt:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    case LineCap::round:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      break;
    case LineCap::square:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      break;
  }
  switch (path.lineJoinStyle()) {
    case LineJoin::miter:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
    case LineJoin::round:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
    case LineJoin::bevel:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
  }
  cairo_set_miter_limit(cr, path.miterLimit());
  const auto& dash = path.lineDash();
  // An empty pattern passes a count of 0, which turns dashing off, so a dash set earlier on cr
  // does not carry over.
  cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), path.lineDashPhase());
}

cairo_fill_rule_t cairoFillRule(WindingRule rule) noexcept {
  return rule == WindingRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

}  // namespace detail

using namespace detail;

namespace {

void setSource(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

}  // namespace

void BezierPath::fill() const {
  CairoContext* context = drawableCurrentContext();
  if (!context || isEmpty()) return;
  cairo_t* cr = context->cairo();
  const Color color = context->fillColor();
  const cairo_fill_rule_t fillRule = cairoFillRule(rule);
  setCairoPath(cr, *this);
  cairo_set_fill_rule(cr, fillRule);
  double x0, y0, x1, y1;
  // The path is built here only to be measured. The extents are in user space, ignore the clip and
  // depend on the fill rule, which is therefore set first.
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  cairo_new_path(cr);
  // The painter may run twice, first on a shadow mask with cairo state of its own, so it sets
  // path, rule and source itself.
  paintWithShadow(*context, userToDevice(cr, x0, y0, x1, y1), [&](cairo_t* target) {
    setCairoPath(target, *this);
    cairo_set_fill_rule(target, fillRule);
    setSource(target, color);
    cairo_fill(target);
  });
}

void BezierPath::stroke() const {
  CairoContext* context = drawableCurrentContext();
  if (!context || isEmpty()) return;
  cairo_t* cr = context->cairo();
  const Color color = context->strokeColor();
  // Keeps the line settings used for measuring from staying on cr. The path is not part of the
  // saved state, so it is cleared separately.
  cairo_save(cr);
  setCairoPath(cr, *this);
  setCairoStroke(cr, *this);
  double x0, y0, x1, y1;
  // Unlike bounds(), this takes in line width, caps and joins.
  cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  cairo_new_path(cr);
  cairo_restore(cr);
  paintWithShadow(*context, userToDevice(cr, x0, y0, x1, y1), [&](cairo_t* target) {
    cairo_save(target);
    setCairoPath(target, *this);
    setCairoStroke(target, *this);
    setSource(target, color);
    cairo_stroke(target);
    cairo_restore(target);
  });
}

void BezierPath::addClip() const {
  auto* context = dynamic_cast<CairoContext*>(GraphicsContext::current());
  if (!context || !context->canDraw()) return;
  cairo_t* cr = context->cairo();
  // An empty path is not skipped as in fill and stroke: clipping to it leaves nothing drawable.
  setCairoPath(cr, *this);
  cairo_set_fill_rule(cr, cairoFillRule(rule));
  cairo_clip(cr);
}

void fillRect(const Rect& r) { BezierPath::rect(r).fill(); }

// The stroke is centred on the edge: at the default width of 1, a 10 by 10 rectangle marks 11 by
// 11.
void strokeRect(const Rect& r) { BezierPath::rect(r).stroke(); }

void rectClip(const Rect& r) { BezierPath::rect(r).addClip(); }

void fillEllipseInRect(const Rect& r) { BezierPath::oval(r).fill(); }

}  // namespace appkit
