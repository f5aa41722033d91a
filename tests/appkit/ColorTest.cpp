/*
 * Checks how colours are built from hex values, given another alpha and blended, with components
 * held as fractions from 0 to 1.
 */
#include <AppKit/Color.h>

#include <gtest/gtest.h>

namespace appkit {
namespace {

TEST(Color, HexBytesBecomeComponentsOverTwoFiftyFive) {
  const Color c = Color::rgb(0x1c7db2, 0.25);
  EXPECT_DOUBLE_EQ(c.red, 0x1c / 255.0);
  EXPECT_DOUBLE_EQ(c.green, 0x7d / 255.0);
  EXPECT_DOUBLE_EQ(c.blue, 0xb2 / 255.0);
  EXPECT_DOUBLE_EQ(c.alpha, 0.25);
  // Only the low 24 bits name the colour (an int32 -1 reaching here is white, not garbage).
  EXPECT_EQ(Color::rgb(0xFF123456), Color::rgb(0x123456));
  EXPECT_EQ(Color::rgb(0xffffff), Color::white());
  EXPECT_EQ(Color::rgb(0), Color::black());
}

TEST(Color, WithAlphaKeepsTheColour) {
  EXPECT_EQ(Color::rgb(0x23262b).withAlpha(0.3), Color::rgb(0x23262b, 0.3));
}

TEST(Color, BlendMixesEveryComponentIncludingAlpha) {
  const Color accent = Color::rgb(0x36b4f2);
  // The fraction is the other colour's share: red 0x36 is about 0.212, and 55% of the remaining
  // 0.788 brings it to about 0.645.
  const Color towardsWhite = accent.blended(0.55, Color::white());
  EXPECT_DOUBLE_EQ(towardsWhite.red, accent.red + (1 - accent.red) * 0.55);
  EXPECT_DOUBLE_EQ(towardsWhite.blue, accent.blue + (1 - accent.blue) * 0.55);
  EXPECT_DOUBLE_EQ(towardsWhite.alpha, 1);
  // Alpha is mixed like the other components: halfway from 1 to 0 is 0.5.
  EXPECT_DOUBLE_EQ(Color::black().blended(0.5, Color::clear()).alpha, 0.5);
  // At the ends the result equals one of the two inputs, with nothing of the other mixed in.
  EXPECT_EQ(accent.blended(0, Color::white()), accent);
  EXPECT_EQ(accent.blended(1, Color::white()), Color::white());
  // Out-of-range fractions stay at the ends.
  EXPECT_EQ(accent.blended(-2, Color::white()), accent);
  EXPECT_EQ(accent.blended(7, Color::white()), Color::white());
}

}  // namespace
}  // namespace appkit
