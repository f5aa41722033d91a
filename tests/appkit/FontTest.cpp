/*
 * Looks fonts up by PostScript name, by system weight and from a registered file, and identifies
 * the face found by its names or by measured text widths. The expected names need DejaVu Sans and
 * its bold face to be installed, and Inconsolata to be absent until its file is registered.
 */
#include "TempFolder.h"

#include <AppKit/Font.h>
#include <AppKit/Text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace appkit {
namespace {

TEST(Font, NamesThatAreNotInstalledAreAbsent) {
  // The lower-case DejaVu name is here because matching is case-sensitive: the same face is found
  // under its exact spelling in the next test.
  for (const char* name : {"AvenirNext-DemiBold", "Futura-Bold", "Menlo-Bold", "dejavusans-bold", ""}) {
    EXPECT_FALSE(Font::named(name, 12).has_value()) << name;
  }
}

TEST(Font, InstalledFaceIsFoundByItsPostScriptName) {
  const auto font = Font::named("DejaVuSans-Bold", 9);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->postScriptName(), "DejaVuSans-Bold");
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  EXPECT_EQ(font->pointSize(), 9);
}

TEST(Font, SystemFontTakesTheNearestWeightItHas) {
  EXPECT_EQ(Font::system(12).postScriptName(), "DejaVuSans");
  EXPECT_EQ(Font::system(12, FontWeight::bold).postScriptName(), "DejaVuSans-Bold");
  EXPECT_EQ(Font::boldSystem(7).postScriptName(), "DejaVuSans-Bold");
  // DejaVu has no medium face: regular is nearer than bold.
  EXPECT_EQ(Font::system(12, FontWeight::medium).postScriptName(), "DejaVuSans");
  EXPECT_EQ(Font().postScriptName(), "DejaVuSans");
  EXPECT_EQ(Font().pointSize(), 12);
  // A negative size is replaced by 12, the size of a default-constructed font.
  EXPECT_EQ(Font::system(-3).pointSize(), 12);
}

TEST(Font, MissingNameFallsBackToTheSystemFontOfTheChosenWeight) {
  // A failed lookup is an empty optional, so the caller picks the substitute and its weight; the
  // size has to be passed to both calls.
  const Font bold = Font::named("AvenirNext-DemiBold", 10.5).value_or(Font::system(10.5, FontWeight::bold));
  EXPECT_EQ(bold.postScriptName(), "DejaVuSans-Bold");
  EXPECT_EQ(bold.pointSize(), 10.5);
  // Medium resolves to the regular face here, which gives the width comparison its lighter side.
  const Font regular = Font::named("AvenirNext-Medium", 10.5).value_or(Font::system(10.5, FontWeight::medium));
  // The weights really differ in what is drawn: bold runs wider.
  EXPECT_GT(sizeWithAttributes("TORLAV", {bold}).width, sizeWithAttributes("TORLAV", {regular}).width + 1);
}

TEST(Font, RegisteredFileIsFoundByItsPostScriptNameAfterTextWasDrawn) {
  // Text has been laid out before the registration: the font list must be re-read.
  EXPECT_GT(sizeWithAttributes("before", {}).width, 0);
  ASSERT_FALSE(Font::named("Inconsolata", 10).has_value()) << "the private font configuration leaks";
  ASSERT_TRUE(registerFontFile(ORU_TEST_FONT_FILE));
  const auto mono = Font::named("Inconsolata", 10);
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(mono->postScriptName(), "Inconsolata");
  // It is really that face: a monospaced one.
  EXPECT_NEAR(sizeWithAttributes("iiii", {*mono}).width, sizeWithAttributes("MMMM", {*mono}).width, 1e-6);
  EXPECT_TRUE(registerFontFile(ORU_TEST_FONT_FILE));  // again: harmless
  EXPECT_TRUE(Font::named("Inconsolata", 10).has_value());
}

TEST(Font, FilesThatHoldNoFontAreNotRegistered) {
  const oru::test::TempFolder folder("appkit-font");
  const auto notAFont = folder / "not-a-font.ttf";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // registration reads it. The file's extension alone does not make it a font.
  std::ofstream(notAFont) << "not a font\n";
  EXPECT_FALSE(registerFontFile(notAFont));
  // The same path is then tried with no file behind it, which also gives false rather than an
  // exception.
  std::filesystem::remove(notAFont);
  EXPECT_FALSE(registerFontFile(notAFont));
  EXPECT_FALSE(registerFontFile(""));
}

}  // namespace
}  // namespace appkit
