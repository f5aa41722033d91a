/*
 * Checks that measured text sizes and drawn text agree. The first tests only measure, comparing
 * sizes with each other rather than with fixed numbers, so they do not depend on a font's exact
 * metrics. The drawing tests scan the canvas for ink and compare its extent with the measured box,
 * or its position with and without kerning.
 */
#include "DrawingCanvas.h"

#include <algorithm>
#include <string>
#include <vector>

namespace appkit::test {
namespace {

TEST(Text, KerningWidensByItsAmountPerCharacterTheLastIncluded) {
  struct Case {
    const char* text;
    int characters;
  };
  // The middle dot is two bytes, one character.
  const Case cases[] = {{"A", 1}, {"TORLAV", 6}, {"ORU  \u25BE", 6}, {"COMPRESSOR \u00B7 64-BIT", 19}};
  const Font font = Font::system(12, FontWeight::bold);
  for (const Case& c : cases) {
    const double plain = sizeWithAttributes(c.text, {font}).width;
    // Six characters at 3.5 add 21 points; a negative amount narrows the text, so 19 characters at
    // -0.5 take away 9.5. The tolerance is one pango unit.
    for (double kern : {3.5, 0.6, -0.5}) {
      const Size kerned = sizeWithAttributes(c.text, {font, Color::black(), kern});
      EXPECT_NEAR(kerned.width - plain, kern * c.characters, 1.0 / 1024) << c.text << " kern " << kern;
      EXPECT_EQ(kerned.height, sizeWithAttributes(c.text, {font}).height);
    }
  }
}

TEST(Text, SizesAreFractionalAndScaleWithTheFont) {
  const Size small = sizeWithAttributes("TRANSPARENT MASTERING", {Font::system(6.5)});
  const Size large = sizeWithAttributes("TRANSPARENT MASTERING", {Font::system(13)});
  EXPECT_GT(small.width, 0);
  // Unhinted: no snapping to whole pixels (pango keeps advances in 1/1024 points).
  EXPECT_NEAR(large.width, 2 * small.width, 0.01);
  EXPECT_NEAR(large.height, 2 * small.height, 0.01);
  // A whole number here would mean the advances had been rounded.
  EXPECT_NE(small.width, std::floor(small.width));
  EXPECT_GT(small.height, 6.5);
  EXPECT_LT(small.height, 2 * 6.5);
  EXPECT_EQ(sizeWithAttributes("", {}).width, 0);
  EXPECT_EQ(sizeWithAttributes("", {}).height, 0);
  // Two lines are twice as high as one.
  EXPECT_NEAR(sizeWithAttributes("A\nB", {}).height, 2 * sizeWithAttributes("A", {}).height, 1e-6);
}

TEST(Text, InvalidUtf8IsMeasuredNotRejected) {
  // The two bad bytes must take up room of their own: dropping them would give the width of "ab",
  // and rejecting the text would give less.
  EXPECT_GT(sizeWithAttributes(std::string("ab\xff\xfe", 4), {}).width, sizeWithAttributes("ab", {}).width);
}

class TextDrawing : public ScaledDrawing {};

TEST_P(TextDrawing, PointIsTheTopLeftOfTheMeasuredBox) {
  Canvas canvas(120, 60, GetParam());
  const TextAttributes attributes{Font::system(20), Color::rgb(0x102030)};
  const Point at{10, 15};
  const Size size = sizeWithAttributes("Hg", attributes);
  drawAtPoint("Hg", at, attributes);

  // The bounds start inverted, so a canvas without ink leaves minX above maxX and the assertion
  // after the scan stops the test.
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  // One pixel in points, 0.5 at scale 2, so the scan visits each pixel once.
  const double step = 1 / canvas.scale;
  for (double y = 0; y < 60; y += step) {
    for (double x = 0; x < 120; x += step) {
      // Skips the faint antialiased fringe, which may spill a little past the glyph outlines.
      if (canvas.at(x, y).alpha < 128) continue;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      // The far edge of the pixel, not its near one, so that a single inked pixel still has a
      // width.
      maxX = std::max(maxX, x + step);
      maxY = std::max(maxY, y + step);
    }
  }
  ASSERT_LT(minX, maxX) << "nothing drawn";
  EXPECT_GE(minX, at.x);
  EXPECT_GE(minY, at.y);
  EXPECT_LE(maxX, at.x + size.width + step);
  EXPECT_LE(maxY, at.y + size.height + step);
  // The capital's top is near the top of the box, the descender's bottom near its bottom.
  EXPECT_LT(minY, at.y + size.height * 0.35);
  EXPECT_GT(maxY, at.y + size.height * 0.7);
  // Opaque ink has the attribute's colour.
  bool sawInk = false;
  for (double x = minX; x < maxX && !sawInk; x += step) {
    for (double y = minY; y < maxY && !sawInk; y += step) {
      // Only fully opaque pixels can be compared with the text colour, because partly covered ones
      // at the glyph edges are blended. The search stops at the first match.
      if (canvas.at(x, y).alpha == 255) sawInk = near(canvas.at(x, y), attributes.color, 2);
    }
  }
  EXPECT_TRUE(sawInk);
}

TEST_P(TextDrawing, KerningMovesTheLaterCharactersRight) {
  // "I I" with 10 points of kerning: the second stroke moves by 20 (two characters before it).
  auto inkColumns = [&](double kern) {
    Canvas canvas(200, 40, GetParam());
    drawAtPoint("I I", {10, 5}, TextAttributes{Font::system(20), Color::black(), kern});
    std::vector<double> starts;
    bool inside = false;
    for (double x = 0; x < 200; x += 0.5) {
      const bool ink = canvas.at(x, 20).alpha > 128;
      if (ink && !inside) starts.push_back(x);
      inside = ink;
    }
    return starts;
  };
  const auto plain = inkColumns(0);
  const auto kerned = inkColumns(10);
  // Exactly two runs are needed before the second is indexed; a missed or split stroke would end
  // the test here.
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(kerned.size(), 2u);
  // Kerning is added after a character, so the first one stays where it was.
  EXPECT_NEAR(kerned[0], plain[0], 0.5);
  EXPECT_NEAR(kerned[1] - plain[1], 20, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Scales, TextDrawing, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace appkit::test
