// The shared drawing helpers: theme colours, font fallback, centred text, shadows, ovals and lines.
#include "DrawHelpers.h"
#include "RenderingProbe.h"

#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Font.h>

#include <cmath>
#include <string>

namespace oru::ui::test {
namespace {

using appkit::Color;
using appkit::test::blank;
using appkit::test::near;
using appkit::test::painted;

// Each test runs once per scale in the list at the end. Coordinates and sizes are given in points,
// so the same probes hold for both.
class DrawHelpers : public RenderingTest {};

// The colour is an integer with eight bits per channel. A tick colour of -1 means unset and takes
// the silk colour at full opacity; silkDim uses the same colour at half opacity.
TEST_P(DrawHelpers, ThemeColoursFollowTheirFallbacks) {
  EXPECT_EQ(rgb(0x336699, 0.25), Color::sRGB(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0.25));
  theme.silk = 0x102030;
  EXPECT_EQ(silk(theme), rgb(0x102030, 1));
  EXPECT_EQ(silkDim(theme), rgb(0x102030, 0.5));
  theme.tick = -1;
  EXPECT_EQ(tickColor(theme), rgb(0x102030, 1));
  theme.tick = 0xA0B0C0;
  EXPECT_EQ(tickColor(theme), rgb(0xA0B0C0, 1));
}

TEST_P(DrawHelpers, MissingThemeFontFallsBackToSystemFontOfSameSizeAndWeight) {
  theme.boldFontName = "NoSuchFace-Bold";
  theme.fontName = "NoSuchFace-Regular";
  const double size = 9.5 * scale();
  const appkit::Font bold = font(theme, size, true);
  EXPECT_EQ(bold.postScriptName(), appkit::Font::boldSystem(size).postScriptName());
  // Pins the actual face, because the drawing test below names it directly as the system's bold
  // font.
  EXPECT_EQ(bold.postScriptName(), "DejaVuSans-Bold");
  EXPECT_DOUBLE_EQ(bold.pointSize(), size);
  const appkit::Font regular = font(theme, size, false);
  // The non-bold fallback is the medium weight, not the regular one.
  EXPECT_EQ(regular.postScriptName(), appkit::Font::system(size, appkit::FontWeight::medium).postScriptName());
  EXPECT_DOUBLE_EQ(regular.pointSize(), size);

  // A name that exists must be used, which shows that the fallback is not taken for every name.
  theme.boldFontName = "DejaVuSerif-Bold";
  EXPECT_EQ(font(theme, size, true).postScriptName(), "DejaVuSerif-Bold");
}

// Returns the painted pixels of one text drawing, as a string of alpha bytes.
template <typename Draw>
std::string inkOf(double scale, Draw draw) {
  // The draw function receives no canvas; its output lands here because this canvas is the current
  // target while it exists.
  Canvas canvas(120, 40, scale);
  draw();
  std::string alpha;
  for (int y = 0; y < canvas.bitmap.pixelsHigh(); ++y) {
    // Alpha alone is enough to compare shapes, since the callers all draw in black.
    for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) alpha += static_cast<char>(canvas.bitmap.pixelAt(x, y).alpha);
  }
  return alpha;
}

TEST_P(DrawHelpers, TextWithMissingFontsDrawsLikeTheSystemFont) {
  const Color black = Color::black();
  theme.boldFontName = "NoSuchFace-Bold";
  const std::string fallbackBold = inkOf(scale(), [&] { text(theme, "Gain 12", {60, 20}, 11, black, true, 0.8); });
  const std::string systemBold =
      inkOf(scale(), [&] { textFont("Gain 12", "DejaVuSans-Bold", {60, 20}, 11, black, 0.8); });
  EXPECT_EQ(fallbackBold, systemBold);

  const std::string fallbackNamed =
      inkOf(scale(), [&] { textFont("Gain 12", "NoSuchFace", {60, 20}, 11, black, 0.8); });
  const std::string systemRegular = inkOf(scale(), [&] { textFont("Gain 12", "DejaVuSans", {60, 20}, 11, black, 0.8); });
  EXPECT_EQ(fallbackNamed, systemRegular);
  // Also guards the comparisons above: if no text were drawn at all, all the strings would be
  // equal and this check would fail.
  EXPECT_NE(fallbackNamed, fallbackBold);
}

// Kerning adds space after each letter, the last included. With 6 points of it, centring the full
// advance would shift the ink 3 points to the left, well beyond the tolerance of 1.
TEST_P(DrawHelpers, TextIsCentredOnItsPointWithoutTheTrailingKern) {
  for (double kern : {0.0, 6.0}) {
    Canvas canvas(120, 40, scale());
    text(theme, "HH", {60, 20}, 16, Color::black(), false, kern);
    // The bounds start inside out, so the first inked pixel sets all four. If there is none, right
    // stays at -1 and the assertion below stops the test.
    int left = canvas.bitmap.pixelsWide(), right = -1, top = canvas.bitmap.pixelsHigh(), bottom = -1;
    for (int y = 0; y < canvas.bitmap.pixelsHigh(); ++y) {
      for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) {
        // Skips the faint antialiased edge pixels.
        if (canvas.bitmap.pixelAt(x, y).alpha > 128) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    }
    ASSERT_GE(right, left) << "kern " << kern;
    // Both bounds are inclusive pixel indices, hence the + 1: columns 50 to 69 have their centre
    // at 120 / 2 = 60. Dividing by the scale turns pixels into points.
    EXPECT_NEAR((left + right + 1) / 2.0 / scale(), 60, 1.0) << "kern " << kern;
    // Capitals sit above the middle of the text box, which makes room for descenders.
    EXPECT_NEAR((top + bottom + 1) / 2.0 / scale(), 20, 3.0) << "kern " << kern;
  }
}

TEST_P(DrawHelpers, EmptyTextDrawsNothing) {
  Canvas canvas(40, 40, scale());
  text(theme, "", {20, 20}, 12, Color::black(), true, 0);
  textFont("", "DejaVuSans", {20, 20}, 12, Color::black(), 0);
  for (int y = 0; y < canvas.bitmap.pixelsHigh(); ++y) {
    // An assertion rather than an expectation, so one stray pixel ends the test instead of
    // reporting thousands.
    for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) ASSERT_EQ(canvas.bitmap.pixelAt(x, y).alpha, 0);
  }
}

// Y grows downwards and the rectangle ends at 20, so only the shadow can paint the probe at 22.
// The second rectangle ends at 40 and is drawn outside the block; the same probe 2 points below it
// must stay empty.
TEST_P(DrawHelpers, ShadowedCastsBelowAndEndsWithTheBlock) {
  Canvas canvas(40, 50, scale());
  shadowed(4, 0, 1.0, [] {
    rgb(0xFF0000).setFill();
    appkit::fillRect(appkit::makeRect(10, 10, 20, 10));
  });
  EXPECT_TRUE(near(canvas.at(20, 15), rgb(0xFF0000)));
  EXPECT_TRUE(near(canvas.at(20, 22), Color::black()));  // 2 points below the rectangle
  EXPECT_TRUE(blank(canvas.at(20, 8)));                  // nothing above it
  rgb(0xFF0000).setFill();
  appkit::fillRect(appkit::makeRect(10, 30, 20, 10));
  EXPECT_TRUE(blank(canvas.at(20, 42)));  // no shadow after the block
}

// At -90 degrees the first colour is at the top and the second at the bottom; both probes sit 1
// point inside the edge. The corner probe is 8 points off on both axes, about 11.3 from the centre
// and so beyond the radius of 10.
TEST_P(DrawHelpers, FillOvalRunsTheGradientInsideTheCircleOnly) {
  Canvas canvas(40, 40, scale());
  fillOval({20, 20}, 10, rgb(0xFF0000), rgb(0x0000FF), -90);
  EXPECT_TRUE(reddish(canvas.at(20, 11)));
  EXPECT_TRUE(bluish(canvas.at(20, 29)));
  EXPECT_TRUE(blank(canvas.at(12, 12)));  // inside the square, outside the circle
  EXPECT_TRUE(blank(canvas.at(20, 5)));
}

// A width of 8 gives caps of radius 4. The first probe is about 2.5 from the start and is painted;
// the corner probes are 3.5 off on both axes, about 4.9 away, and stay blank.
TEST_P(DrawHelpers, LineHasRoundCaps) {
  Canvas canvas(60, 40, scale());
  line({20, 20}, {40, 20}, 8, Color::black());
  EXPECT_TRUE(painted(canvas.at(17.5, 20.5)));  // within the cap's radius before the start
  EXPECT_TRUE(painted(canvas.at(30, 16.5)));
  EXPECT_TRUE(blank(canvas.at(16.5, 16.5)));    // a square cap would cover this corner
  EXPECT_TRUE(blank(canvas.at(43.5, 23.5)));
  EXPECT_TRUE(blank(canvas.at(30, 25.5)));
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawHelpers, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace oru::ui::test
