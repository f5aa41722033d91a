// The graphics context over cairo, the per-thread current context and the bridge for platform code.
#include "CairoContext.h"

#include <AppKit/CairoBridge.h>

#include <cmath>

namespace appkit {

namespace {
thread_local GraphicsContext* currentContext = nullptr;
}  // namespace

GraphicsContext* GraphicsContext::current() noexcept { return currentContext; }

void GraphicsContext::setCurrent(GraphicsContext* context) noexcept { currentContext = context; }

std::unique_ptr<GraphicsContext> makeGraphicsContext(cairo_t* cr, double backingScale) {
  if (!cr) return nullptr;
  const double scale = std::isfinite(backingScale) && backingScale > 0 ? backingScale : 1.0;
  return std::make_unique<detail::CairoContext>(cr, scale);
}

cairo_t* cairoContext(GraphicsContext& context) noexcept {
  auto* cairoBacked = dynamic_cast<detail::CairoContext*>(&context);
  return cairoBacked ? cairoBacked->cairo() : nullptr;
}

namespace detail {

CairoContext::CairoContext(cairo_t* context, double backingScale)
    : cr(cairo_reference(context)), backing(backingScale) {
  cairo_get_matrix(cr, &base);
  // Our own outermost save, so that destroying the context hands cr back as it was given.
  cairo_save(cr);
}

CairoContext::~CairoContext() {
  if (GraphicsContext::current() == this) GraphicsContext::setCurrent(nullptr);
  for (std::size_t i = 0; i < saved.size(); ++i) cairo_restore(cr);
  cairo_restore(cr);
  cairo_destroy(cr);
}

void CairoContext::saveGraphicsState() {
  saved.push_back(state);
  cairo_save(cr);
}

void CairoContext::restoreGraphicsState() {
  if (saved.empty()) return;
  state = saved.back();
  saved.pop_back();
  cairo_restore(cr);
}

namespace {

// cairo turns a singular or non-finite matrix into a permanent error of the whole context, so such a
// change is kept out of cairo.
bool usable(const cairo_matrix_t& m) noexcept {
  for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
    if (!std::isfinite(v)) return false;
  }
  // cairo's own test: the determinant, which underflows to 0 for tiny scales that still invert.
  const double determinant = m.xx * m.yy - m.yx * m.xy;
  if (!std::isfinite(determinant) || determinant == 0) return false;
  cairo_matrix_t inverse = m;
  return cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

void CairoContext::translate(double dx, double dy) {
  if (state.degenerate) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_translate(&m, dx, dy);
  if (!std::isfinite(dx) || !std::isfinite(dy) || !usable(m)) {
    state.degenerate = true;
    return;
  }
  cairo_set_matrix(cr, &m);
}

void CairoContext::scale(double sx, double sy) {
  if (state.degenerate) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_matrix_scale(&m, sx, sy);
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0 || !usable(m)) {
    state.degenerate = true;
    return;
  }
  cairo_set_matrix(cr, &m);
}

bool CairoContext::canDraw() const noexcept {
  return !state.degenerate && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

CairoContext* drawableCurrentContext() noexcept {
  auto* context = dynamic_cast<CairoContext*>(GraphicsContext::current());
  return context && context->canDraw() ? context : nullptr;
}

}  // namespace detail
}  // namespace appkit
