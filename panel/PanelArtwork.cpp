// The compressor panel's look: the four LCD palettes and the product theme, each panel dressed in its own,
// the static artwork (chrome, title, group frames, the LCD glass) and the LCD's text, tag and pill
// primitives. Main thread only.
#include "PanelShared.h"

#include <DrawHelpers.h>
#include <Theme.h>
#include <rack/Rack.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Font.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/Text.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oru::ui::sorvanta {

namespace {

// Columns: LCD0, LCD1, SEG, GRID, LABEL, accent, accent2, HOT, PUSH, EVENC.
constexpr std::array<PaletteRow, 4> kRows{{
    {0xf4b868, 0xe59a42, 0x2a1505, 0xc8853a, 0x3a2008, 0xd9661a, 0xff8a2a, 0xe0200a, 0xb0000f, 0x0b7a2a},  // AMBER
    {0xc4e6f4, 0x82c2de, 0x06202c, 0x5e9db8, 0x0b2a38, 0x1c7db2, 0x36b4f2, 0x0a78d0, 0xd0102a, 0x0a8a3a},  // ICE
    {0xcdeba2, 0x97cb62, 0x13240a, 0x77a84a, 0x1d3410, 0x4a8e1c, 0x74de36, 0x3fa21a, 0xc8102e, 0x064a14},  // GREEN
    {0xf6a892, 0xe16a50, 0x2a0805, 0xc0604a, 0x3a0e08, 0xc23a1e, 0xff4a2a, 0xc8140a, 0x5a0010, 0x0b6a28},  // RED
}};
// The row of a palette index, clamped to the table.
const PaletteRow& rowOf(int index) {
  return kRows[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(kRows.size()) - 1))];
}

constexpr int32_t kInk = 0x23262b;
constexpr int32_t kGrey = 0x6a6f76;
constexpr const char* kDemiBold = "AvenirNext-DemiBold";

constexpr double kLcdRadius = 7;

// The LCD's two faces at a size, looked up once: the display draws a few dozen texts a frame in a handful
// of sizes, and a lookup by name asks the font machinery each time.
const appkit::Font& lcdFont(double size, bool bold) {
  static std::vector<std::pair<std::pair<double, bool>, appkit::Font>> fonts;
  for (const auto& [key, font] : fonts)
    if (key.first == size && key.second == bold) return font;
  fonts.emplace_back(std::pair{size, bold}, namedFont(bold ? "Menlo-Bold" : "Menlo-Regular", size,
                                                      bold ? appkit::FontWeight::bold : appkit::FontWeight::regular));
  return fonts.back().second;
}

appkit::TextAttributes lcdAttributes(double size, int32_t color, bool bold, double alpha) {
  return {lcdFont(size, bold), rgb(color, alpha), 0};
}

void fillPath(const appkit::BezierPath& path, const appkit::Color& color) {
  color.setFill();
  path.fill();
}

void strokePath(appkit::BezierPath path, const appkit::Color& color, double width) {
  path.setLineWidth(width);
  color.setStroke();
  path.stroke();
}

appkit::BezierPath rounded(const appkit::Rect& r, double radius) {
  return appkit::BezierPath::roundedRect(r, radius, radius);
}

// The subtitle is set from its top left corner, not centred like the other captions.
void subtitleLine(std::string_view s, appkit::Point topLeft) {
  appkit::drawAtPoint(s, topLeft, {namedFont(kDemiBold, 6.5, appkit::FontWeight::regular), rgb(kGrey), 1.6});
}

// The lit glass: a palette gradient under a soft shadow, darkened towards its edges by rings drawn inside
// it, with a dark rim and a white highlight just outside.
void lcdGlass(const Palette& palette) {
  const appkit::Rect& glass = kLcd;
  const appkit::BezierPath path = rounded(glass, kLcdRadius);
  shadowed(1.2, 4, 0.5, [&] { appkit::Gradient(rgb(palette.LCD0), rgb(palette.LCD1)).drawInPath(path, -90); });
  {
    appkit::GraphicsStateScope state;
    path.addClip();
    constexpr double kRingAlpha[] = {0.18, 0.15, 0.12, 0.09, 0.06};
    for (int j = 0; j < 5; ++j) {
      strokePath(rounded(appkit::insetRect(glass, j, j), kLcdRadius - j),
                 appkit::Color::black().withAlpha(kRingAlpha[j]), 2);
    }
  }
  strokePath(path, appkit::Color::black().withAlpha(0.75), 1);
  strokePath(rounded(appkit::insetRect(glass, -2.5, -2.5), 9), appkit::Color::white().withAlpha(0.8), 1);
}

}  // namespace

const std::array<PaletteRow, 4> kPals = kRows;

const rack::Look kLook{
    0xf1f2f3, 0xe4e6e8, 0xd2d5d8, 0.55,            // plate
    0xe6e8eb, 0x8e9196, 0x5a5d62, 0x7c7f84, 0xc4c7cb,  // bezel
    0xdde0e4, 0xd3d7dc, 0xc6cad0, 0.55,            // drawer
    kInk, kGrey,                                   // drawer title, engraving
    0.55, 0.14,                                    // plate edge highlight, inner shade
};


std::string formatted(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

appkit::Font namedFont(const char* postScriptName, double size, appkit::FontWeight fallbackWeight) {
  if (std::optional<appkit::Font> named = appkit::Font::named(postScriptName, size)) return *named;
  return appkit::Font::system(size, fallbackWeight);
}

void fill(const appkit::Rect& r, const appkit::Color& color) {
  color.setFill();
  appkit::fillRect(r);
}

void dashedLine(appkit::Point a, appkit::Point b, double width, const appkit::Color& color) {
  appkit::BezierPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.setLineWidth(width);
  path.setLineDash({4, 3}, 0);
  color.setStroke();
  path.stroke();
}

Palette paletteOf(int index) {
  const PaletteRow& row = rowOf(index);
  // The curve and the values are drawn in the segments' colour.
  return {row.LCD0, row.LCD1, row.SEG, row.GRID, row.SEG, row.LABEL, row.SEG, row.HOT, row.PUSH, row.EVENC};
}

void applyTheme(PanelController& pc, int index) {
  PanelState& state = panelState(pc);
  state.curColor = index;
  state.palette = paletteOf(index);
  const PaletteRow& row = rowOf(index);

  // Light-grey caps with dark lettering; only the accents follow the palette.
  pc.theme = Theme{
      .silk = kInk,
      .accent = row.accent,
      .accent2 = row.accent2,
      .knobBody = 0x34343a,
      .knobShadow = 0x060606,
      .knobRim = 0x48484e,
      .knobFace = 0x111114,
      .knobMark = 0xf2f2f2,
      .capLight = 0xf4f5f6,
      .capDark = 0xc9cdd3,
      .radioText = kInk,
      .knobStyle = 5,
      .fontName = "AvenirNext-Medium",
      .boldFontName = "AvenirNext-DemiBold",
      .tick = kInk,
      .knobVariant = 1,
      .buttonStyle = 3,
      .valueGlow = false,
      .knobFlagA = false,
      .knobFlagB = false,
      .knobColorE = -1,
      .knobFlagC = true,
      .buttonFlag = true,
  };
}

void drawStatic(PanelController& pc) {
  rack::drawChrome(pc, kLook,
                   {{385, "peak branch fine tuning"}, {565, "hear only what is removed"}, {790, "display color"}},
                   kPanelHeight);
  if (pc.drawerOpen) {
    textFont("DETECTOR", kDemiBold, {385, 360}, 8.5, rgb(kInk), 2.4);
    textFont("LISTEN", kDemiBold, {565, 360}, 8.5, rgb(kInk), 2.4);
    textFont("COLOR", kDemiBold, {790, 360}, 8.5, rgb(kInk), 2.4);
  }

  textFont("SORVANTA", "Futura-Bold", {98, 70}, 19, rgb(kInk), 3);
  subtitleLine("TRANSPARENT MASTERING", {202, 61});
  subtitleLine("COMPRESSOR \u00B7 64-BIT", {202, 71});
  line({195, 61}, {195, 81}, 1, rgb(kInk, 0.8));

  // Dynamics, level and output groups, each titled 12 points below its top edge.
  const std::pair<appkit::Rect, const char*> groups[] = {{appkit::makeRect(560, 56, 290, 122), "DYNAMICS"},
                                                          {appkit::makeRect(560, 186, 290, 122), "LEVEL"},
                                                          {appkit::makeRect(858, 56, 82, 252), "OUTPUT"}};
  for (const auto& [frame, title] : groups) {
    groupBox(frame);
    textFont(title, kDemiBold, {frame.midX(), frame.minY() + 12}, 6.8, rgb(kGrey), 2.2);
  }

  lcdGlass(panelState(pc).palette);
}

void groupBox(const appkit::Rect& r) {
  const appkit::BezierPath frame = rounded(r, 6);
  fillPath(frame, appkit::Color::black().withAlpha(0.05));
  strokePath(frame, rgb(kInk, 0.3), 1);
  strokePath(rounded(appkit::offsetRect(r, 0.5, 0.8), 6), appkit::Color::white().withAlpha(0.5), 0.6);
}

void lcdText(std::string_view s, appkit::Point p, double size, int32_t color, bool bold, double alpha,
             int alignment) {
  if (s.empty()) return;
  const appkit::TextAttributes attributes = lcdAttributes(size, color, bold, alpha);
  const appkit::Size box = appkit::sizeWithAttributes(s, attributes);
  const double left = alignment < 0 ? p.x : alignment > 0 ? p.x - box.width : p.x - box.width / 2;
  appkit::drawAtPoint(s, {left, p.y - box.height / 2}, attributes);
}

void lcdTag(std::string_view s, double x, double y, int32_t color, double leftLimit, double rightLimit) {
  constexpr double kTagSize = 7, kPadding = 8, kHeight = 13;
  const double w = appkit::sizeWithAttributes(s, lcdAttributes(kTagSize, 0xffffff, true, 1)).width + kPadding;
  // Pushed inside the limits; the left one wins when there is no room between them.
  const double cx = std::max(leftLimit + w / 2, std::min(x, rightLimit - w / 2));
  fillPath(rounded(appkit::makeRect(cx - w / 2, y - kHeight / 2, w, kHeight), 3), rgb(color));
  lcdText(s, {cx, y}, kTagSize, 0xffffff, true, 1, 0);
}

void lcdPill(const Palette& palette, const appkit::Rect& r, std::string_view s, bool lit) {
  const appkit::BezierPath face = rounded(r, 3);
  fillPath(face, lit ? rgb(palette.SEG, 0.9) : rgb(palette.LCD0, 0.6));
  strokePath(face, rgb(palette.SEG, 0.7), 0.8);
  lcdText(s, {r.midX(), r.midY()}, 7, lit ? palette.LCD0 : palette.SEG, true, 1, 0);
}

}  // namespace oru::ui::sorvanta
