// An offscreen canvas for drawing tests: a transparent bitmap of a size in points at a backing scale,
// current for the test's scope, probed by point.
#pragma once

#include <AppKit/Graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace appkit {

// Found by argument lookup when a test prints a pixel.
inline std::ostream& operator<<(std::ostream& os, const Bitmap::Pixel& p) {
  return os << "rgba(" << int{p.red} << ", " << int{p.green} << ", " << int{p.blue} << ", " << int{p.alpha}
            << ")";
}

}  // namespace appkit

namespace appkit::test {

class Canvas {
 public:
  Canvas(double widthPoints, double heightPoints, double backingScale)
      : scale(backingScale),
        bitmap(static_cast<int>(std::ceil(widthPoints * backingScale)),
               static_cast<int>(std::ceil(heightPoints * backingScale))),
        context((bitmap.setSize({widthPoints, heightPoints}), bitmap.makeContext())),
        scope(context.get()) {}

  // The pixel that covers the point p (points).
  Bitmap::Pixel at(Point p) const {
    return bitmap.pixelAt(static_cast<int>(std::floor(p.x * scale)), static_cast<int>(std::floor(p.y * scale)));
  }
  Bitmap::Pixel at(double x, double y) const { return at(Point{x, y}); }

  const double scale;
  Bitmap bitmap;
  std::unique_ptr<GraphicsContext> context;

 private:
  CurrentContextScope scope;
};

inline bool painted(const Bitmap::Pixel& p) { return p.alpha >= 230; }
inline bool blank(const Bitmap::Pixel& p) { return p.alpha <= 25; }
// Each channel within tolerance of c (0..1 components, alpha included).
inline bool near(const Bitmap::Pixel& p, const Color& c, int tolerance = 8) {
  auto close = [tolerance](int byte, double component) {
    return std::abs(byte - static_cast<int>(std::lround(component * 255))) <= tolerance;
  };
  return close(p.red, c.red) && close(p.green, c.green) && close(p.blue, c.blue) && close(p.alpha, c.alpha);
}

// Drawing tests run at backing scales 1 and 2.
class ScaledDrawing : public ::testing::TestWithParam<double> {};

}  // namespace appkit::test
