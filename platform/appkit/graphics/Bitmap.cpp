// Bitmaps on cairo image surfaces (32-bit premultiplied ARGB in native order, read back unpremultiplied).
#include "CairoContext.h"
#include "ShadowPaint.h"

#include <AppKit/Bitmap.h>
#include <AppKit/CairoBridge.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace appkit {

using namespace detail;

// Holds one reference to the surface and drops it in the destructor. Copying is deleted because a
// second owner would drop the same reference twice.
struct Bitmap::Pixels {
  explicit Pixels(cairo_surface_t* owned) noexcept : surface(owned) {}
  ~Pixels() { cairo_surface_destroy(surface); }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;

  cairo_surface_t* surface;
};

Bitmap::Bitmap(int pixelsWide, int pixelsHigh) {
  // Negative sizes become 0, and cairo accepts a 0 × 0 image. So pixels can be set while both
  // pixel counts are 0, which is why later methods test the counts as well as the pointer.
  const int w = std::max(pixelsWide, 0);
  const int h = std::max(pixelsHigh, 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    pixels = std::make_unique<Pixels>(surface);
    pointSize = Size{static_cast<double>(w), static_cast<double>(h)};
  } else {
    // On failure cairo hands back an error surface rather than null. It is released here and
    // pixels stays null, the state in which both pixel counts read 0.
    cairo_surface_destroy(surface);
  }
}

// Defaulted here because deleting Pixels needs its complete type, which only this source file
// defines.
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;

int Bitmap::pixelsWide() const noexcept { return pixels ? cairo_image_surface_get_width(pixels->surface) : 0; }

int Bitmap::pixelsHigh() const noexcept { return pixels ? cairo_image_surface_get_height(pixels->surface) : 0; }

// Changes the size in points and leaves the pixels alone: 200 × 100 pixels set to 100 × 50 points
// draw at two pixels per point. Negative or non-finite sizes are ignored. Zero is accepted;
// makeContext then scales by 1 and drawInRect draws nothing.
void Bitmap::setSize(Size points) noexcept {
  if (std::isfinite(points.width) && std::isfinite(points.height) && points.width >= 0 && points.height >= 0) {
    pointSize = points;
  }
}

std::unique_ptr<GraphicsContext> Bitmap::makeContext() {
  // A bitmap without pixels still gets a context, one that draws nowhere.
  cairo_surface_t* surface =
      pixels ? cairo_surface_reference(pixels->surface) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  cairo_t* cr = cairo_create(surface);
  // cr holds its own reference, so the surface outlives the bitmap if the context does.
  cairo_surface_destroy(surface);
  double sx = 1, sy = 1;
  if (pointSize.width > 0 && pointSize.height > 0 && pixelsWide() > 0 && pixelsHigh() > 0) {
    sx = pixelsWide() / pointSize.width;
    sy = pixelsHigh() / pointSize.height;
  }
  // Must come before makeGraphicsContext, since the CairoContext constructor records the current
  // matrix as its base. The horizontal scale alone is reported as the backing scale.
  cairo_scale(cr, sx, sy);
  auto context = makeGraphicsContext(cr, sx);
  cairo_destroy(cr);
  return context;
}

Bitmap::Pixel Bitmap::pixelAt(int x, int y) const noexcept {
  if (!pixels || x < 0 || y < 0 || x >= pixelsWide() || y >= pixelsHigh()) return Pixel{0, 0, 0, 0};
  // Finishes any pending cairo drawing so that the memory read below is up to date.
  cairo_surface_flush(pixels->surface);
  const unsigned char* row =
      cairo_image_surface_get_data(pixels->surface) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(pixels->surface);
  std::uint32_t argb;
  // The pixel is read as one native 32-bit number, so the shifts below find the channels on either
  // byte order.
  std::memcpy(&argb, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
  const unsigned a = argb >> 24;
  if (a == 0) return Pixel{0, 0, 0, 0};
  // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128. The min
  // caps a channel larger than its alpha, which would otherwise wrap in 8 bits.
  auto unpremultiply = [a](unsigned c) { return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
  return Pixel{unpremultiply((argb >> 16) & 0xFF), unpremultiply((argb >> 8) & 0xFF), unpremultiply(argb & 0xFF),
               static_cast<std::uint8_t>(a)};
}

bool Bitmap::writePNG(const std::filesystem::path& file) const {
  if (!pixels || pixelsWide() == 0 || pixelsHigh() == 0) return false;
  cairo_surface_flush(pixels->surface);
  // Written beside the target and renamed over it, so a failure never leaves a partial file there.
  std::filesystem::path partial = file;
  partial += ".partial";
  if (cairo_surface_write_to_png(pixels->surface, partial.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  if (error) {
    // The result is already failure, so error is reused and the outcome of the removal is not
    // looked at.
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

void Bitmap::drawInRect(const Rect& into, const Rect& from, double fraction) const {
  CairoContext* context = drawableCurrentContext();
  if (!context || !pixels || pixelsWide() == 0 || pixelsHigh() == 0) return;
  if (!(pointSize.width > 0 && pointSize.height > 0)) return;
  // An all-zero from means the whole bitmap, measured in points like every source rectangle.
  const Rect source = from == Rect{} ? Rect{{0, 0}, pointSize} : from;
  // A NaN or infinite fraction draws opaque, while finite ones are clamped to 0..1.
  const double alpha = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
  // Tested before the size checks because NaN compares false with everything and would slip past a
  // <= 0 test.
  for (double v : {into.origin.x, into.origin.y, into.size.width, into.size.height, source.origin.x,
                   source.origin.y, source.size.width, source.size.height}) {
    if (!std::isfinite(v)) return;
  }
  if (into.size.width <= 0 || into.size.height <= 0 || source.size.width <= 0 || source.size.height <= 0 ||
      alpha <= 0) {
    return;
  }

  // Only the source rectangle's pixels are sampled (its edges are padded, not blended with their
  // neighbours): context user space maps onto that part, into's corner to its corner.
  const double pixelsPerPointX = pixelsWide() / pointSize.width;
  const double pixelsPerPointY = pixelsHigh() / pointSize.height;
  const double partW = source.size.width * pixelsPerPointX;
  const double partH = source.size.height * pixelsPerPointY;
  // With 2 pixels per point, a source at x = 10 that is 20 points wide becomes the part starting
  // at pixel 20, 40 pixels wide.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(
      pixels->surface, source.origin.x * pixelsPerPointX, source.origin.y * pixelsPerPointY, partW, partH);
  cairo_matrix_t toPart;
  // A pattern matrix runs from user space to pattern space, the reverse of a drawing transform.
  // The translation added second is applied first: with into at x = 10, 50 wide, and partW = 100,
  // x = 60 maps to (60 − 10) × 2 = 100, the part's right edge.
  cairo_matrix_init_scale(&toPart, partW / into.size.width, partH / into.size.height);
  cairo_matrix_translate(&toPart, -into.origin.x, -into.origin.y);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
  cairo_surface_destroy(part);
  cairo_pattern_set_matrix(pattern, &toPart);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);

  cairo_t* cr = context->cairo();
  const DeviceBox marks = userToDevice(cr, into.minX(), into.minY(), into.maxX(), into.maxY());
  paintWithShadow(*context, marks, [&](cairo_t* target) {
    // The clip limits the padded pattern to into, since cairo_paint would otherwise cover
    // everything. Save and restore keep that clip and the source from staying on target.
    cairo_save(target);
    cairo_rectangle(target, into.origin.x, into.origin.y, into.size.width, into.size.height);
    cairo_clip(target);
    cairo_set_source(target, pattern);
    cairo_paint_with_alpha(target, alpha);
    cairo_restore(target);
  });
  cairo_pattern_destroy(pattern);
}

}  // namespace appkit
