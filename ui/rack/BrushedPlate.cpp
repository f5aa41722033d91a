// Brushed metal: a vertical gradient, hairlines of white and black from a xorshift generator, and a
// horizontal sheen. The generator makes the texture the same on every redraw and in every panel.
#include "DrawHelpers.h"
#include "Rack.h"

#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>

namespace oru::ui::rack {

namespace {

constexpr double kLinePitch = 0.75;  // points between brush lines
constexpr double kLineWidth = 0.5;

// One step of the 32-bit xorshift generator: returns the intermediate value t, whose lowest bit picks
// the line's colour, and advances s, which sets its strength.
uint32_t advance(uint32_t& s) {
  s ^= s << 13;
  const uint32_t t = s ^ (s >> 17);
  s = t ^ (t << 5);
  return t;
}

}  // namespace

void brushedPlate(const appkit::BezierPath& path, const appkit::Rect& r, int32_t c1, int32_t c2, int32_t c3,
                  uint32_t seed, double strength) {
  appkit::GraphicsStateScope state;
  path.addClip();
  appkit::Gradient({{rgb(c1), 0}, {rgb(c2), 0.5}, {rgb(c3), 1}}).drawInRect(r, -90);

  uint32_t s = seed;
  for (double y = r.minY() + 0.5; y < r.maxY(); y += kLinePitch) {
    const bool white = (advance(s) & 1u) != 0;
    const double spread = white ? 0.07 : 0.06;
    const double alpha = (static_cast<double>(s % 1000) / 1000 * spread + 0.03) * strength;
    line({r.minX(), y}, {r.maxX(), y}, kLineWidth, (white ? appkit::Color::white() : appkit::Color::black()).withAlpha(alpha));
  }

  const appkit::Color white = appkit::Color::white();
  appkit::Gradient({{white.withAlpha(0), 0},
                    {white.withAlpha(0.06 * strength), 0.3},
                    {white.withAlpha(0), 0.5},
                    {white.withAlpha(0.035 * strength), 0.78},
                    {white.withAlpha(0), 1}})
      .drawInRect(r, 0);
}

}  // namespace oru::ui::rack
