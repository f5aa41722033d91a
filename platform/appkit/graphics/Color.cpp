/*
 * Builds colours from packed 24-bit values, mixes them, and hands them to the thread's current
 * graphics context, so the setters have no effect until one is current.
 */
#include <AppKit/Color.h>
#include <AppKit/GraphicsContext.h>

#include <algorithm>
#include <cmath>

namespace appkit {

Color Color::rgb(std::uint32_t rrggbb, double alpha) noexcept {
  // 0xFF8000 gives red 1, green 128 / 255 ≈ 0.502 and blue 0. Bits above the low 24 are ignored.
  return Color{((rrggbb >> 16) & 0xFF) / 255.0, ((rrggbb >> 8) & 0xFF) / 255.0, (rrggbb & 0xFF) / 255.0, alpha};
}

Color Color::blended(double fraction, const Color& other) const noexcept {
  // A non-finite fraction keeps this colour unchanged.
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  auto mix = [f](double a, double b) { return a + (b - a) * f; };
  return Color{mix(red, other.red), mix(green, other.green), mix(blue, other.blue), mix(alpha, other.alpha)};
}

void Color::setFill() const {
  if (GraphicsContext* context = GraphicsContext::current()) context->setFillColor(*this);
}

void Color::setStroke() const {
  if (GraphicsContext* context = GraphicsContext::current()) context->setStrokeColor(*this);
}

void Color::set() const {
  setFill();
  setStroke();
}

}  // namespace appkit
