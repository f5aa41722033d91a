// The LED button (a cap with a lens that lights) and the radio row (a row of caps, one lit).
#include "ControlRendering.h"
#include "DrawHelpers.h"
#include "Theme.h"

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>

#include <algorithm>

namespace oru::ui {

namespace {

using appkit::Color;
using appkit::Point;

// Labels never shrink below what 0.9 of the normal size gives, so small buttons stay readable.
double textScale(double scale) { return std::max(scale, 0.9); }

}  // namespace

// With y down, the label's centre lies 20 * k below the button's centre, which is 10 * k below the
// body's lower edge. Only the label size has a floor: at k = 0.5 the body halves to 16 x 10, but
// the label is 8 * 0.9 = 7.2 rather than 4.
LedButtonLayout ledButtonLayout(Point centre, double k) {
  return {appkit::makeRect(centre.x - 16 * k, centre.y - 10 * k, 32 * k, 20 * k), 3 * k,
          Point{centre.x, centre.y + 20 * k}, 8 * textScale(k)};
}

// spacing stretches the item width and the pitch together but leaves height, corners and text
// alone, so the gap between items is 6 * k * spacing. geometry::radioItemX repeats the pitch of 34
// for hit testing; change both together or presses miss the drawn items.
RadioRowLayout radioRowLayout(Point centre, int count, double k, double spacing) {
  return {centre, count, appkit::Size{28 * k * spacing, 18 * k}, 34 * spacing * k, 2.5 * k, 8.5 * textScale(k)};
}

// Dividing by 2.0 keeps the half pitch that an even count needs: two items at pitch 34 sit at -17
// and +17, where integer division would put them at 0 and 34. The index is not range-checked.
Point RadioRowLayout::itemCentre(int index) const {
  return {centre.x + (index - (count - 1) / 2.0) * pitch, centre.y};
}

appkit::Rect RadioRowLayout::itemRect(int index) const {
  const Point c = itemCentre(index);
  return appkit::makeRect(c.x - item.width / 2, c.y - item.height / 2, item.width, item.height);
}

void drawLedButton(const Theme& t, Point centre, bool on, std::string_view label, double k) {
  const LedButtonLayout layout = ledButtonLayout(centre, k);
  appkit::GraphicsStateScope state;

  appkit::BezierPath body = appkit::BezierPath::roundedRect(layout.body, layout.cornerRadius, layout.cornerRadius);
  // Only the fill runs inside shadowed, so the border stroked afterwards casts no shadow of its
  // own.
  shadowed(k, 2.5 * k, 0.35, [&] { appkit::Gradient(rgb(t.capLight), rgb(t.capDark)).drawInPath(body, -90); });
  // The test is >= 0 because 0 is a valid colour, black. drawControl sets this shared value
  // through LedBorderScope just before the call.
  if (const int32_t border = ledBorderColor(); border >= 0) {
    body.setLineWidth(1.6 * k);
    rgb(border).setStroke();
  } else {
    body.setLineWidth(0.8);
    Color::black().withAlpha(0.55).setStroke();
  }
  body.stroke();

  // This disc must come before the lens: the lens covers all but a rim 1.2 * k wide.
  fillOval(centre, 5.4 * k, rgb(0x2A2C30), rgb(0x8A8D92), -90);
  const double lens = 4.2 * k;
  const appkit::BezierPath lensPath =
      appkit::BezierPath::oval(appkit::makeRect(centre.x - lens, centre.y - lens, 2 * lens, 2 * lens));
  const Color lit = rgb(t.accent2);
  const appkit::Gradient lensGradient =
      on ? appkit::Gradient(lit.blended(0.55, Color::white()), lit) : appkit::Gradient(rgb(0x3A3D40), rgb(0x1A1C1E));
  lensGradient.drawInPath(lensPath, Point{-0.3, 0.3});
  // The highlight spans -0.6 to 0.3 of the lens radius across and -0.75 to -0.05 down, so it stays
  // inside the lens, towards its upper left.
  appkit::Gradient(Color::white().withAlpha(on ? 0.7 : 0.18), Color::white().withAlpha(0))
      .drawInPath(appkit::BezierPath::oval(appkit::makeRect(centre.x - 0.6 * lens, centre.y - 0.75 * lens,
                                                            0.9 * lens, 0.7 * lens)),
                  -90);

  text(t, label, layout.labelCentre, layout.labelSize, on ? silk(t) : silkDim(t), true, 0.6);
}

void drawRadioRow(const Theme& t, Point centre, int index, const std::vector<std::string>& items, bool /*all*/,
                  bool /*vertical*/, double k, double spacing) {
  const int n = static_cast<int>(items.size());
  const RadioRowLayout layout = radioRowLayout(centre, n, k, spacing);
  const Color accent = rgb(t.accent2);
  const Color unlitText = rgb(t.radioText < 0 ? t.silk : t.radioText);
  appkit::GraphicsStateScope state;

  for (int j = 0; j < n; ++j) {
    // An index outside 0..n-1 matches no item; drawControl passes -1 when the value gives no
    // usable step.
    const bool lit = j == index;
    appkit::BezierPath face =
        appkit::BezierPath::roundedRect(layout.itemRect(j), layout.cornerRadius, layout.cornerRadius);
    const appkit::Gradient fill = lit ? appkit::Gradient(accent.blended(0.4, Color::white()),
                                                         accent.blended(0.3, Color::black()))
                                      : appkit::Gradient(rgb(t.capLight), rgb(t.capDark));
    // A lit item sits pressed in: its shadow is short and tight.
    shadowed(lit ? 1 : 2.5, lit ? 2 : 3.5, 0.9, [&] { fill.drawInPath(face, -90); });
    face.setLineWidth(1);
    Color::black().withAlpha(0.6).setStroke();
    face.stroke();
    text(t, items[j], layout.itemCentre(j), layout.textSize, lit ? rgb(0x101010) : unlitText, true, 0.2);
  }
}

}  // namespace oru::ui
