// Colours: sRGB components and alpha, each 0..1, not premultiplied. A Color is a plain value; setFill and
// setStroke act on the calling thread's current graphics context (nothing happens without one).
#pragma once

#include <AppKit/Export.h>

#include <cstdint>

namespace appkit {

struct APPKIT_EXPORT Color {
  double red = 0, green = 0, blue = 0, alpha = 1;

  // 0xRRGGBB (the low 24 bits; each byte / 255) at alpha.
  static Color rgb(std::uint32_t rrggbb, double alpha = 1) noexcept;
  static Color sRGB(double red, double green, double blue, double alpha = 1) noexcept {
    return Color{red, green, blue, alpha};
  }
  static Color white() noexcept { return Color{1, 1, 1, 1}; }
  static Color black() noexcept { return Color{0, 0, 0, 1}; }
  static Color clear() noexcept { return Color{0, 0, 0, 0}; }

  // The same colour at another alpha.
  Color withAlpha(double newAlpha) const noexcept { return Color{red, green, blue, newAlpha}; }
  // fraction 0 gives this colour, 1 gives other; every component (alpha too) is mixed linearly.
  // fraction is clamped to 0..1.
  Color blended(double fraction, const Color& other) const noexcept;

  // Colour of the fills (paths, rectangles, ellipses) that follow in the current context, until changed or
  // the state is restored. The default is black.
  void setFill() const;
  // Colour of the strokes that follow in the current context. The default is black.
  void setStroke() const;
  // Both.
  void set() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace appkit
