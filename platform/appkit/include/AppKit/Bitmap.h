// Offscreen bitmaps: RGBA, 8 bits per sample, device RGB (sRGB), starting transparent. A bitmap has a
// size in pixels and a size in points (the pixel size at first); their ratio is its backing scale. Drawing
// into one goes through a context made for it; drawing one into another context scales it to any
// rectangle. Move-only; main thread.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>
#include <AppKit/GraphicsContext.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace appkit {

class APPKIT_EXPORT Bitmap {
 public:
  // Negative sizes count as 0; a bitmap that cannot be made (too large) has no pixels.
  Bitmap(int pixelsWide, int pixelsHigh);
  ~Bitmap();
  Bitmap(Bitmap&&) noexcept;
  Bitmap& operator=(Bitmap&&) noexcept;

  int pixelsWide() const noexcept;
  int pixelsHigh() const noexcept;
  // Size in points; drawing into the bitmap and drawing it somewhere use it.
  Size size() const noexcept { return pointSize; }
  void setSize(Size points) noexcept;

  // A context drawing into the bitmap, its user space in points of size(): origin at the top left, y
  // down, the whole bitmap from (0, 0) to size(). Its backing scale is pixelsWide / size().width. The
  // caller owns it; the bitmap may be destroyed first (the pixels live as long as either).
  std::unique_ptr<GraphicsContext> makeContext();

  // One pixel, not premultiplied; (0, 0) is the top left pixel. Outside the bitmap: all zero.
  struct Pixel {
    std::uint8_t red, green, blue, alpha;
  };
  Pixel pixelAt(int x, int y) const noexcept;
  // Writes the bitmap as a PNG file; false on failure.
  bool writePNG(const std::filesystem::path& file) const;

  // Draws the part `from` (points of this bitmap; the zero rectangle means all of it) into `into`
  // (points of the current context), source over, its alpha multiplied by fraction (0..1), the top of
  // the bitmap at the top of the rectangle. Nothing without a current context.
  void drawInRect(const Rect& into, const Rect& from = Rect{}, double fraction = 1) const;

  struct Pixels;

 private:
  std::unique_ptr<Pixels> pixels;
  Size pointSize;
};

}  // namespace appkit
