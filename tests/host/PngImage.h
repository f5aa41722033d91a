// A PNG file read back with cairo's reader, for probing the pixels of the panel commands' pictures.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace host_test {

struct Rgba {
  int red = 0, green = 0, blue = 0, alpha = 0;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "rgba(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
}

class PngImage {
 public:
  // An image of no pixels when the file is not a PNG cairo reads.
  explicit PngImage(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      w = cairo_image_surface_get_width(surface);
      h = cairo_image_surface_get_height(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        pixels.insert(pixels.end(), row, row + w);
      }
    }
    cairo_surface_destroy(surface);
  }

  int width() const { return w; }
  int height() const { return h; }

  // The pixel at (x, y), not premultiplied; outside the image all zero.
  Rgba at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    const std::uint32_t argb = pixels[static_cast<std::size_t>(y * w + x)];
    const int a = static_cast<int>(argb >> 24);
    const auto channel = [&](int shift) {
      const int premultiplied = static_cast<int>((argb >> shift) & 0xFF);
      return a == 0 ? 0 : (premultiplied * 255 + a / 2) / a;
    };
    return {channel(16), channel(8), channel(0), a};
  }

 private:
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;  // cairo's ARGB32, premultiplied
};

}  // namespace host_test
