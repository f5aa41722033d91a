// The panel's look: the palette table and what applyTheme makes of it (for the one panel it is given),
// the product theme and chrome colours, the LCD glass in each palette as the static layer paints it, the
// drawer titles only with the drawer open, and the LCD tag and pill primitives, drawn offscreen at backing
// scales 1 and 2 and probed.
#include "DrawingCanvas.h"
#include "LayoutFixture.h"

#include <PanelShared.h>
#include <Theme.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>
#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace layout_test {
namespace {

using appkit::Color;
using appkit::test::Canvas;
using Pixel = appkit::Bitmap::Pixel;
using sorvanta::PaletteRow;

// LCD0, LCD1, SEG, GRID, LABEL, accent, accent2, HOT, PUSH, EVENC.
constexpr std::array<std::array<int32_t, 10>, 4> kPalettes{{
    {0xf4b868, 0xe59a42, 0x2a1505, 0xc8853a, 0x3a2008, 0xd9661a, 0xff8a2a, 0xe0200a, 0xb0000f, 0x0b7a2a},
    {0xc4e6f4, 0x82c2de, 0x06202c, 0x5e9db8, 0x0b2a38, 0x1c7db2, 0x36b4f2, 0x0a78d0, 0xd0102a, 0x0a8a3a},
    {0xcdeba2, 0x97cb62, 0x13240a, 0x77a84a, 0x1d3410, 0x4a8e1c, 0x74de36, 0x3fa21a, 0xc8102e, 0x064a14},
    {0xf6a892, 0xe16a50, 0x2a0805, 0xc0604a, 0x3a0e08, 0xc23a1e, 0xff4a2a, 0xc8140a, 0x5a0010, 0x0b6a28},
}};

std::array<int32_t, 10> columns(const PaletteRow& r) {
  return {r.LCD0, r.LCD1, r.SEG, r.GRID, r.LABEL, r.accent, r.accent2, r.HOT, r.PUSH, r.EVENC};
}

TEST(Palette, RowsAreAmberIceGreenRed) {
  ASSERT_EQ(sorvanta::kPals.size(), kPalettes.size());
  for (size_t i = 0; i < kPalettes.size(); ++i) EXPECT_EQ(columns(sorvanta::kPals[i]), kPalettes[i]) << "row " << i;
}

TEST(Palette, ChromeIsTheLightFaceplate) {
  const oru::ui::rack::Look& l = sorvanta::kLook;
  EXPECT_EQ((std::array{l.plateTop, l.plateMid, l.plateBottom}), (std::array{0xf1f2f3, 0xe4e6e8, 0xd2d5d8}));
  EXPECT_EQ((std::array{l.bezel0, l.bezel1, l.bezel2, l.bezel3, l.bezel4}),
            (std::array{0xe6e8eb, 0x8e9196, 0x5a5d62, 0x7c7f84, 0xc4c7cb}));
  EXPECT_EQ((std::array{l.drawerTop, l.drawerMid, l.drawerBottom}), (std::array{0xdde0e4, 0xd3d7dc, 0xc6cad0}));
  EXPECT_EQ((std::array{l.drawerTitle, l.engrave}), (std::array{0x23262b, 0x6a6f76}));
  EXPECT_EQ((std::array{l.plateGrain, l.drawerGrain, l.edgeAlpha, l.shadeAlpha}), (std::array{0.55, 0.55, 0.55, 0.14}));
}

struct ThemeCase {
  const char* name;
  int index;
  size_t row;
};
void PrintTo(const ThemeCase& c, std::ostream* os) { *os << "applyTheme(" << c.index << ")"; }

class ApplyTheme : public ::testing::TestWithParam<ThemeCase> {
 protected:
  PanelController pc{nullptr, {960, 330}, "themetest"};
};

TEST_P(ApplyTheme, SetsThePaletteColoursAndTheWholeTheme) {
  const ThemeCase& c = GetParam();
  pc.theme = oru::ui::Theme{};  // whatever was there before
  sorvanta::applyTheme(pc, c.index);

  const sorvanta::PanelState& state = sorvanta::panelState(pc);
  EXPECT_EQ(state.curColor, c.index) << "kept as given, also out of range";
  const std::array<int32_t, 10>& row = kPalettes[c.row];
  const sorvanta::Palette& p = state.palette;
  EXPECT_EQ((std::array{p.LCD0, p.LCD1, p.SEG, p.GRID, p.LABEL}), (std::array{row[0], row[1], row[2], row[3], row[4]}));
  EXPECT_EQ((std::array{p.HOT, p.PUSH, p.EVENC}), (std::array{row[7], row[8], row[9]}));
  EXPECT_EQ(p.CURVE, p.SEG);
  EXPECT_EQ(p.VALUE, p.SEG);

  const oru::ui::Theme& t = pc.theme;
  EXPECT_EQ(t.accent, row[5]);
  EXPECT_EQ(t.accent2, row[6]);
  EXPECT_EQ((std::array{t.silk, t.radioText, t.tick}), (std::array{0x23262b, 0x23262b, 0x23262b}));
  EXPECT_EQ((std::array{t.knobBody, t.knobShadow, t.knobRim, t.knobFace, t.knobMark}),
            (std::array{0x34343a, 0x060606, 0x48484e, 0x111114, 0xf2f2f2}));
  EXPECT_EQ((std::array{t.capLight, t.capDark, t.knobColorE}), (std::array{0xf4f5f6, 0xc9cdd3, -1}));
  EXPECT_EQ((std::array{t.knobStyle, t.knobVariant, t.buttonStyle}), (std::array{5, 1, 3}));
  EXPECT_EQ(t.fontName, "AvenirNext-Medium");
  EXPECT_EQ(t.boldFontName, "AvenirNext-DemiBold");
  EXPECT_EQ((std::array{t.valueGlow, t.knobFlagA, t.knobFlagB, t.knobFlagC, t.buttonFlag}),
            (std::array{false, false, false, true, true}));
}

INSTANTIATE_TEST_SUITE_P(Indices, ApplyTheme,
                         ::testing::Values(ThemeCase{"Amber", 0, 0}, ThemeCase{"Ice", 1, 1}, ThemeCase{"Green", 2, 2},
                                           ThemeCase{"Red", 3, 3}, ThemeCase{"BelowTheTableIsAmber", -1, 0},
                                           ThemeCase{"AboveTheTableIsRed", 9, 3}),
                         CaseName());

// Two panels open at once: each keeps the palette, theme and COLOR it was given.
TEST(ApplyThemeOfTwoPanels, DressesOnlyThePanelItIsGiven) {
  PanelController amber(nullptr, {960, 330}, "themetest");
  PanelController red(nullptr, {960, 330}, "themetest");
  EXPECT_EQ(sorvanta::panelState(amber).palette.LCD0, kPalettes[1][0]) << "a new panel starts in ICE";
  sorvanta::applyTheme(amber, 0);
  sorvanta::applyTheme(red, 3);
  EXPECT_EQ(sorvanta::panelState(amber).curColor, 0);
  EXPECT_EQ(sorvanta::panelState(amber).palette.LCD0, kPalettes[0][0]);
  EXPECT_EQ(amber.theme.accent, kPalettes[0][5]);
  EXPECT_EQ(sorvanta::panelState(red).curColor, 3);
  EXPECT_EQ(sorvanta::panelState(red).palette.LCD0, kPalettes[3][0]);
  EXPECT_EQ(red.theme.accent2, kPalettes[3][6]);
}

// The colour t of the way from a to b, every channel mixed linearly.
Color mix(int32_t a, int32_t b, double t) {
  return Color::rgb(static_cast<uint32_t>(a)).blended(t, Color::rgb(static_cast<uint32_t>(b)));
}

class StaticLayer : public PanelFixture, public ::testing::WithParamInterface<double> {
 protected:
  // The static layer's pixel at the panel point p.
  Pixel at(appkit::Point p) const {
    const double k = pc->scale * pc->backingScale;
    return pc->staticImage->pixelAt(static_cast<int>(std::floor(p.x * k)), static_cast<int>(std::floor(p.y * k)));
  }
  void render() {
    pc->backingScale = GetParam();
    pc->renderStatic();
    ASSERT_TRUE(pc->staticImage);
  }
};

TEST_P(StaticLayer, GlassRunsFromLcd0ToLcd1InEveryPalette) {
  const appkit::Rect& lcd = sorvanta::kLcd;
  EXPECT_EQ(lcd, appkit::makeRect(26, 92, 412, 216));
  const double k = GetParam();
  // Pixel centres well inside the shade rings, near the top and the bottom.
  const double topY = lcd.minY() + 9 + 0.5 / k, bottomY = lcd.maxY() - 9 + 0.5 / k;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("palette " + std::to_string(i));
    sorvanta::applyTheme(*pc, i);
    render();
    const int32_t lcd0 = kPalettes[static_cast<size_t>(i)][0], lcd1 = kPalettes[static_cast<size_t>(i)][1];
    const Pixel top = at({lcd.midX(), topY}), bottom = at({lcd.midX(), bottomY});
    EXPECT_TRUE(appkit::test::near(top, mix(lcd0, lcd1, (topY - lcd.minY()) / lcd.size.height), 4)) << top;
    EXPECT_TRUE(appkit::test::near(bottom, mix(lcd0, lcd1, (bottomY - lcd.minY()) / lcd.size.height), 4)) << bottom;
    // The shade rings darken the glass towards its edge; the rim is darker still.
    const Pixel inside = at({lcd.minX() + 9, lcd.midY()});
    const Pixel ring = at({lcd.minX() + 2, lcd.midY()});
    const Pixel rim = at({lcd.minX() + 0.25, lcd.midY()});
    EXPECT_LT(ring.green + 10, inside.green) << ring << " " << inside;
    EXPECT_LT(rim.green + 40, inside.green) << rim << " " << inside;
  }
}

// Dark pixels (the ink lettering) in the box, on the static layer painted into a canvas of the panel with
// its drawer whatever the drawer state.
int darkPixels(const Canvas& canvas, const appkit::Rect& box) {
  int count = 0;
  const double step = 1 / canvas.scale;
  for (double x = box.minX(); x < box.maxX(); x += step) {
    for (double y = box.minY(); y < box.maxY(); y += step) {
      const Pixel p = canvas.at(x, y);
      count += p.alpha > 200 && p.red + p.green + p.blue < 3 * 110;
    }
  }
  return count;
}

TEST_P(StaticLayer, DrawerTitlesOnlyWithTheDrawerOpen) {
  const appkit::Rect titles[] = {appkit::makeRect(350, 354, 70, 12), appkit::makeRect(540, 354, 50, 12),
                                 appkit::makeRect(765, 354, 50, 12)};
  {
    pc->drawerOpen = false;
    Canvas canvas(960, 462, GetParam());
    sorvanta::drawStatic(*pc);
    for (const appkit::Rect& box : titles) {
      EXPECT_TRUE(appkit::test::blank(canvas.at(box.midX(), box.midY()))) << "no drawer at all";
      EXPECT_EQ(darkPixels(canvas, box), 0);
    }
  }
  pc->drawerOpen = true;
  Canvas canvas(960, 462, GetParam());
  sorvanta::drawStatic(*pc);
  for (const appkit::Rect& box : titles) {
    EXPECT_GT(darkPixels(canvas, box), 5) << "title at " << box.midX();
    // Under the titles lies the drawer's metal.
    EXPECT_GT(canvas.at(box.midX(), box.maxY() + 10).green, 170);
  }
}

INSTANTIATE_TEST_SUITE_P(BackingScales, StaticLayer, ::testing::Values(1.0, 2.0));

class LcdPrimitives : public ::testing::TestWithParam<double> {
 protected:
  const sorvanta::Palette ice = sorvanta::paletteOf(1);
};

// The opaque columns of the pixel row through y, in pixels: first and one past the last.
std::pair<int, int> opaqueSpan(const Canvas& canvas, double y) {
  const int row = static_cast<int>(std::floor(y * canvas.scale));
  int first = -1, end = -1;
  for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) {
    if (canvas.bitmap.pixelAt(x, row).alpha < 128) continue;
    if (first < 0) first = x;
    end = x + 1;
  }
  return {first, end};
}

struct TagCase {
  const char* name;
  double x, left, right;
  enum Edge { kLeftAtLimit, kRightAtLimit, kCentredOnX } edge;
};
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class LcdTag : public ::testing::TestWithParam<std::tuple<TagCase, double>> {};

TEST_P(LcdTag, StaysInsideItsLimits) {
  const auto& [c, backing] = GetParam();
  Canvas canvas(300, 30, backing);
  constexpr double kY = 15;
  sorvanta::lcdTag("ATTACK 10 ms", c.x, kY, 0xff0000, c.left, c.right);
  const auto [first, end] = opaqueSpan(canvas, kY);
  ASSERT_GE(first, 0) << "nothing drawn";
  const int row = static_cast<int>(kY * backing);
  const auto alpha = [&](int x) { return canvas.bitmap.pixelAt(x, row).alpha; };
  switch (c.edge) {
    case TagCase::kLeftAtLimit:
      // Exactly on the limit: the pixel after it is covered, the one before it is not touched.
      EXPECT_EQ(first, static_cast<int>(c.left * backing));
      EXPECT_EQ(alpha(first), 255);
      EXPECT_EQ(alpha(first - 1), 0);
      break;
    case TagCase::kRightAtLimit:
      EXPECT_EQ(end, static_cast<int>(c.right * backing));
      EXPECT_EQ(alpha(end - 1), 255);
      EXPECT_EQ(alpha(end), 0);
      break;
    case TagCase::kCentredOnX:
      EXPECT_NEAR((first + end) / 2.0, c.x * backing, 1);
      break;
  }
  // Filled in the tag's colour round the white text, 13 points high.
  const Pixel edge = canvas.bitmap.pixelAt(first + 1, row);
  EXPECT_TRUE(appkit::test::near(edge, Color::rgb(0xff0000), 8)) << edge;
  const double mid = (first + end) / 2.0 / backing;
  EXPECT_TRUE(appkit::test::painted(canvas.at(mid, kY - 6)));
  EXPECT_TRUE(appkit::test::painted(canvas.at(mid, kY + 5.5)));
  EXPECT_TRUE(appkit::test::blank(canvas.at(mid, kY - 7.5)));
  EXPECT_TRUE(appkit::test::blank(canvas.at(mid, kY + 7)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LcdTag,
    ::testing::Combine(::testing::Values(TagCase{"AtTheLeftLimit", 100, 100, 280, TagCase::kLeftAtLimit},
                                         TagCase{"LeftOfTheLeftLimit", 20, 100, 280, TagCase::kLeftAtLimit},
                                         TagCase{"BeyondTheRightLimit", 295, 10, 250, TagCase::kRightAtLimit},
                                         TagCase{"NoRoomLeftWins", 102, 100, 110, TagCase::kLeftAtLimit},
                                         TagCase{"NoRoomFarRightLeftWins", 250, 100, 110, TagCase::kLeftAtLimit},
                                         TagCase{"FreeIsCentred", 150, 10, 290, TagCase::kCentredOnX}),
                       ::testing::Values(1.0, 2.0)),
    [](const ::testing::TestParamInfo<std::tuple<TagCase, double>>& test) {
      return std::string(std::get<0>(test.param).name) + (std::get<1>(test.param) > 1 ? "AtBacking2" : "AtBacking1");
    });

// Pixels of the box within tolerance of colour.
int pixelsNear(const Canvas& canvas, const appkit::Rect& box, int32_t colour, int tolerance) {
  int count = 0;
  const double step = 1 / canvas.scale;
  for (double x = box.minX(); x < box.maxX(); x += step) {
    for (double y = box.minY(); y < box.maxY(); y += step) {
      count += appkit::test::near(canvas.at(x, y), Color::rgb(static_cast<uint32_t>(colour)), tolerance);
    }
  }
  return count;
}

TEST_P(LcdPrimitives, LitPillIsDarkWithPaleTextAndUnlitTheReverse) {
  const appkit::Rect pill = appkit::makeRect(20, 10, 60, 16);
  const appkit::Rect textBox = appkit::makeRect(36, 13, 28, 10);
  const appkit::Point face{23, 18};
  const appkit::Point outline{19.8, 18};
  const auto draw = [&](bool lit) {
    auto canvas = std::make_unique<Canvas>(100, 36, GetParam());
    Color::rgb(static_cast<uint32_t>(ice.LCD0)).setFill();
    appkit::BezierPath::rect(appkit::makeRect(0, 0, 100, 36)).fill();
    sorvanta::lcdPill(ice, pill, "ZOOM", lit);
    return canvas;
  };
  const auto lit = draw(true);
  const auto unlit = draw(false);

  EXPECT_TRUE(appkit::test::near(lit->at(face), mix(ice.LCD0, ice.SEG, 0.9), 4)) << lit->at(face);
  EXPECT_TRUE(appkit::test::near(unlit->at(face), Color::rgb(static_cast<uint32_t>(ice.LCD0)), 4))
      << unlit->at(face);
  EXPECT_GT(pixelsNear(*lit, textBox, ice.LCD0, 40), 3) << "pale text on the lit face";
  EXPECT_GT(pixelsNear(*unlit, textBox, ice.SEG, 40), 3) << "dark text on the unlit face";
  // The same outline in both states, darker than the glass around it.
  const Pixel a = lit->at(outline), b = unlit->at(outline), glass = lit->at(10, 18);
  EXPECT_EQ((std::array{a.red, a.green, a.blue}), (std::array{b.red, b.green, b.blue}));
  EXPECT_LT(a.green + 30, glass.green) << a << " " << glass;
}

// The box (points) round the pixels drawn at least half opaque.
appkit::Rect inkBounds(const Canvas& canvas) {
  int minX = canvas.bitmap.pixelsWide(), minY = canvas.bitmap.pixelsHigh(), maxX = -1, maxY = -1;
  for (int y = 0; y < canvas.bitmap.pixelsHigh(); ++y) {
    for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) {
      if (canvas.bitmap.pixelAt(x, y).alpha < 128) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x + 1);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y + 1);
    }
  }
  const double k = canvas.scale;
  return appkit::makeRect(minX / k, minY / k, (maxX - minX) / k, (maxY - minY) / k);
}

TEST_P(LcdPrimitives, TextStartsEndsOrCentresOnItsPoint) {
  constexpr appkit::Point kAt{100, 20};
  appkit::Rect ink[3];
  for (int alignment = -1; alignment <= 1; ++alignment) {
    Canvas canvas(200, 40, GetParam());
    sorvanta::lcdText("0088", kAt, 10, 0x000000, true, 1, alignment);
    ink[alignment + 1] = inkBounds(canvas);
    ASSERT_GT(ink[alignment + 1].size.width, 10) << "alignment " << alignment;
  }
  // Glyphs sit a little inside their advance, so the ink lies just inside the box.
  EXPECT_GE(ink[0].minX(), kAt.x);
  EXPECT_LT(ink[0].minX(), kAt.x + 2);
  EXPECT_LE(ink[2].maxX(), kAt.x);
  EXPECT_GT(ink[2].maxX(), kAt.x - 2);
  EXPECT_NEAR(ink[1].midX(), kAt.x, 1);
  for (const appkit::Rect& r : ink) {
    EXPECT_EQ(r.size.width, ink[0].size.width);
    // Digits stand on the baseline, a little below the line's centre.
    EXPECT_NEAR(r.midY(), kAt.y, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(BackingScales, LcdPrimitives, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace layout_test
