// The shared drawing helpers, on the drawing surface of the platform layer.
#include "DrawHelpers.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Gradient.h>
#include <AppKit/Shadow.h>
#include <AppKit/Text.h>

#include <optional>

namespace oru::ui {

namespace {

// Draws s with the top left of its box placed so the box is centred on p; the kerning that follows the
// last character is left out of the centring.
void drawCentred(std::string_view s, appkit::Point p, const appkit::TextAttributes& attributes) {
  const appkit::Size box = appkit::sizeWithAttributes(s, attributes);
  // The measured width includes the kern after the last character, hence the half-kern shift: a
  // width of 42 with kern 2 starts at p.x - 20, which centres the 40 points that show.
  appkit::drawAtPoint(s, {p.x - box.width / 2 + attributes.kern / 2, p.y - box.height / 2}, attributes);
}

}  // namespace

// The mask drops the top byte, so the "unset" value -1 would come out as white. Callers therefore
// test for negative values first, as tickColor does.
appkit::Color rgb(int32_t rrggbb, double alpha) {
  return appkit::Color::rgb(static_cast<uint32_t>(rrggbb) & 0xFFFFFFu, alpha);
}

appkit::Color silk(const Theme& theme) { return rgb(theme.silk, 1.0); }

appkit::Color silkDim(const Theme& theme) { return rgb(theme.silk, 0.5); }

appkit::Color tickColor(const Theme& theme) { return rgb(theme.tick < 0 ? theme.silk : theme.tick, 1.0); }

appkit::GraphicsContext* cg() { return appkit::GraphicsContext::current(); }

appkit::Font font(const Theme& theme, double size, bool bold) {
  // The lookup may find nothing, for instance when the font was never registered; text then still
  // appears, in the system font.
  if (std::optional<appkit::Font> named = appkit::Font::named(bold ? theme.boldFontName : theme.fontName, size)) {
    return *named;
  }
  return appkit::Font::system(size, bold ? appkit::FontWeight::bold : appkit::FontWeight::medium);
}

void text(const Theme& theme, std::string_view s, appkit::Point p, double size, const appkit::Color& color, bool bold,
          double kern) {
  if (s.empty()) return;
  drawCentred(s, p, appkit::TextAttributes{font(theme, size, bold), color, kern});
}

void textFont(std::string_view s, std::string_view fontName, appkit::Point p, double size,
              const appkit::Color& color, double kern) {
  if (s.empty()) return;
  std::optional<appkit::Font> named = appkit::Font::named(fontName, size);
  drawCentred(s, p, appkit::TextAttributes{named ? *named : appkit::Font::system(size), color, kern});
}

void shadowed(double dy, double blur, double alpha, const std::function<void()>& draw) {
  appkit::GraphicsStateScope state;
  // The offset is negated because base space has y up while panel points have y down: a positive
  // dy drops the shadow down the screen. The shadow must be set after the scope opens, or it would
  // stay on for later drawing.
  appkit::Shadow{{0, -dy}, blur, appkit::Color::black().withAlpha(alpha)}.set();
  draw();
}

void fillOval(appkit::Point c, double r, const appkit::Color& from, const appkit::Color& to, double angle) {
  appkit::Gradient(from, to).drawInPath(appkit::BezierPath::oval(appkit::makeRect(c.x - r, c.y - r, 2 * r, 2 * r)),
                                        angle);
}

void line(appkit::Point a, appkit::Point b, double width, const appkit::Color& color) {
  appkit::BezierPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.setLineWidth(width);
  // Round caps reach half the width past each end, so a segment 10 long and 2 wide covers 12. No
  // state is saved here, so the stroke colour stays set for the caller.
  path.setLineCapStyle(appkit::LineCap::round);
  color.setStroke();
  path.stroke();
}

}  // namespace oru::ui
