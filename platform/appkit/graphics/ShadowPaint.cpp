#include "ShadowPaint.h"

#include "AlphaResample.h"
#include "BoxBlur.h"

#include <algorithm>
#include <cmath>

namespace appkit::detail {

namespace {

// The mask never grows beyond this many pixels per axis; a larger shadow is cut off (no panel draws one).
constexpr int kMaxMaskPixels = 8192;
// Beyond three standard deviations a Gaussian edge has faded to nothing visible.
constexpr double kReachSigmas = 3.0;

DeviceBox expanded(const DeviceBox& b, double by) noexcept {
  return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by};
}

DeviceBox moved(const DeviceBox& b, double dx, double dy) noexcept {
  return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
}

DeviceBox intersection(const DeviceBox& a, const DeviceBox& b) noexcept {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

DeviceBox deviceClip(cairo_t* cr) noexcept {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  DeviceBox clip;
  cairo_clip_extents(cr, &clip.x0, &clip.y0, &clip.x1, &clip.y1);
  cairo_restore(cr);
  return clip;
}

void castShadow(CairoContext& context, const Shadow& shadow, const DeviceBox& marks, const Painter& paint) {
  cairo_t* cr = context.cairo();
  const cairo_matrix_t& base = context.baseMatrix();
  // The offset is in base space with y up: (x, -y) in the base's user space, then to device.
  const double ox = std::isfinite(shadow.offset.width) ? shadow.offset.width : 0;
  const double oy = std::isfinite(shadow.offset.height) ? -shadow.offset.height : 0;
  const double dx = base.xx * ox + base.xy * oy;
  const double dy = base.yx * ox + base.yy * oy;
  const double baseScale = std::sqrt(std::fabs(base.xx * base.yy - base.xy * base.yx));
  const double blur = std::isfinite(shadow.blurRadius) ? std::clamp(shadow.blurRadius, 0.0, 1000.0) : 0;
  const double sigma = blur / 2 * baseScale;
  const double reach = std::ceil(kReachSigmas * sigma) + 1;

  // Where the shadow can show, and the part of the shape that can reach there through the blur.
  const DeviceBox target = intersection(moved(expanded(marks, reach), dx, dy), deviceClip(cr));
  if (target.empty()) return;
  const DeviceBox source = intersection(expanded(moved(target, -dx, -dy), reach), expanded(marks, reach));
  if (source.empty()) return;

  // Wide blurs lose nothing at a coarser mask; narrow ones keep full resolution.
  const int factor = std::clamp(static_cast<int>(sigma / 2), 1, 4);
  const double left = std::floor(source.x0);
  const double top = std::floor(source.y0);
  const double w = std::ceil((source.x1 - left) / factor);
  const double h = std::ceil((source.y1 - top) / factor);
  if (!(w >= 1 && h >= 1)) return;
  const int maskW = static_cast<int>(std::min(w, double{kMaxMaskPixels}));
  const int maskH = static_cast<int>(std::min(h, double{kMaxMaskPixels}));

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, maskW, maskH);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_t* maskCr = cairo_create(mask);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  cairo_matrix_t toMask;
  cairo_matrix_init_scale(&toMask, 1.0 / factor, 1.0 / factor);
  cairo_matrix_translate(&toMask, -left, -top);
  cairo_matrix_t userToMask;
  cairo_matrix_multiply(&userToMask, &ctm, &toMask);
  cairo_set_matrix(maskCr, &userToMask);
  paint(maskCr);
  cairo_destroy(maskCr);

  cairo_surface_flush(mask);
  gaussianBlurAlpha(cairo_image_surface_get_data(mask), maskW, maskH, cairo_image_surface_get_stride(mask),
                    sigma / factor);
  cairo_surface_mark_dirty(mask);

  // At whole device pixels the composite is a plain copy of the mask; resampling takes care of a coarse
  // mask and of the offset's fractions.
  const double originX = left + dx;
  const double originY = top + dy;
  const double pixelX = std::floor(originX);
  const double pixelY = std::floor(originY);
  cairo_surface_t* composite = mask;
  if (factor > 1 || originX != pixelX || originY != pixelY) {
    const int outW = std::min(maskW * factor + 1, kMaxMaskPixels);
    const int outH = std::min(maskH * factor + 1, kMaxMaskPixels);
    composite = cairo_image_surface_create(CAIRO_FORMAT_A8, outW, outH);
    if (cairo_surface_status(composite) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(composite);
      cairo_surface_destroy(mask);
      return;
    }
    cairo_surface_flush(composite);
    resampleAlpha(cairo_image_surface_get_data(mask), maskW, maskH, cairo_image_surface_get_stride(mask), factor,
                  originX - pixelX, originY - pixelY, cairo_image_surface_get_data(composite), outW, outH,
                  cairo_image_surface_get_stride(composite));
    cairo_surface_mark_dirty(composite);
    cairo_surface_destroy(mask);
  }

  cairo_save(cr);
  cairo_identity_matrix(cr);
  const Color& c = shadow.color;
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_mask_surface(cr, composite, pixelX, pixelY);
  cairo_restore(cr);
  cairo_surface_destroy(composite);
}

}  // namespace

DeviceBox userToDevice(cairo_t* cr, double x0, double y0, double x1, double y1) noexcept {
  DeviceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const double xs[2] = {x0, x1};
  const double ys[2] = {y0, y1};
  for (double x : xs) {
    for (double y : ys) {
      double dx = x, dy = y;
      cairo_user_to_device(cr, &dx, &dy);
      box.x0 = std::min(box.x0, dx);
      box.y0 = std::min(box.y0, dy);
      box.x1 = std::max(box.x1, dx);
      box.y1 = std::max(box.y1, dy);
    }
  }
  return box;
}

void paintWithShadow(CairoContext& context, const DeviceBox& marks, const Painter& paint) {
  const auto& shadow = context.shadow();
  if (shadow && shadow->color.alpha > 0 && !marks.empty()) castShadow(context, *shadow, marks, paint);
  paint(context.cairo());
}

}  // namespace appkit::detail
