// The about page: where each row of the card falls with the drawer open and closed, the version text from
// the built bundle, and the page and the ABOUT button drawn offscreen and probed.
#include "DrawingCanvas.h"
#include "TestInstance.h"

#include <AboutPage.h>
#include <PanelController.h>
#include <PanelShared.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using appkit::test::blank;
using appkit::test::Canvas;
using appkit::test::painted;
using oru::ui::PanelController;
using oru::ui::sorvanta::AboutPageLayout;
using oru::ui::sorvanta::aboutPageLayout;
using oru::ui::sorvanta::aboutVersion;
using oru::ui::sorvanta::drawAbout;
using oru::ui::sorvanta::gAbout;
using Pixel = appkit::Bitmap::Pixel;

// Layout ---------------------------------------------------------------------------------------------------

struct RowCase {
  // Serves as the printed name of a failing row and, with other characters turned into
  // underscores, as the end of the test's name. Names must therefore still differ after that
  // replacement, because googletest refuses duplicates.
  const char* name;
  std::function<double(const AboutPageLayout&)> y;
  // An absolute y in page points, not an offset from the card. The closed-drawer value is derived
  // from it, so a row needs one number here.
  double yWithDrawer;  // the card's top at 9
};
// googletest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// The numbers follow the card's pitches: result rows are 17 apart (161 + 5 * 17 = 246 for the
// sixth), a separator lies 8 below its label (161 + 8 = 169), and credit rows are 16 apart (321,
// 337). Moving one row usually means moving those below it too.
const std::vector<RowCase> kRows = {
    {"title", [](const AboutPageLayout& p) { return p.title.at.y; }, 45},
    {"subtitle", [](const AboutPageLayout& p) { return p.subtitle.at.y; }, 40},
    {"version", [](const AboutPageLayout& p) { return p.version.at.y; }, 53},
    {"first rule", [](const AboutPageLayout& p) { return p.reportRule.from.y; }, 75},
    {"MEASUREMENT REPORT", [](const AboutPageLayout& p) { return p.reportHeading.at.y; }, 93},
    {"description 1", [](const AboutPageLayout& p) { return p.description[0].at.y; }, 111},
    {"description 2", [](const AboutPageLayout& p) { return p.description[1].at.y; }, 124},
    {"Results", [](const AboutPageLayout& p) { return p.resultsHeading.at.y; }, 143},
    {"result 1", [](const AboutPageLayout& p) { return p.results[0].label.at.y; }, 161},
    {"result 1 value", [](const AboutPageLayout& p) { return p.results[0].value.at.y; }, 161},
    {"result 1 separator", [](const AboutPageLayout& p) { return p.results[0].separator.from.y; }, 169},
    {"result 2", [](const AboutPageLayout& p) { return p.results[1].label.at.y; }, 178},
    {"result 3", [](const AboutPageLayout& p) { return p.results[2].label.at.y; }, 195},
    {"result 4", [](const AboutPageLayout& p) { return p.results[3].label.at.y; }, 212},
    {"result 5", [](const AboutPageLayout& p) { return p.results[4].label.at.y; }, 229},
    {"result 6", [](const AboutPageLayout& p) { return p.results[5].label.at.y; }, 246},
    {"result 6 separator", [](const AboutPageLayout& p) { return p.results[5].separator.from.y; }, 254},
    {"note", [](const AboutPageLayout& p) { return p.note.at.y; }, 267},
    {"second rule", [](const AboutPageLayout& p) { return p.creditsRule.from.y; }, 285},
    {"CREDITS", [](const AboutPageLayout& p) { return p.creditsHeading.at.y; }, 303},
    {"credit 1", [](const AboutPageLayout& p) { return p.credits[0].label.at.y; }, 321},
    {"credit 2 name", [](const AboutPageLayout& p) { return p.credits[1].value.at.y; }, 337},
    {"wordmark", [](const AboutPageLayout& p) { return p.wordmarkY; }, 413},
    {"closing hint", [](const AboutPageLayout& p) { return p.hint.at.y; }, 444},
    {"card bottom", [](const AboutPageLayout& p) { return p.card.maxY(); }, 453},
};

class AboutRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(AboutRows, FallAtTheirPlaceBelowTheCardTop) {
  const RowCase& c = GetParam();
  EXPECT_DOUBLE_EQ(c.y(aboutPageLayout(true, "1.0")), c.yWithDrawer);
  // Without the drawer the card's top is 8, so everything moves up by one.
  EXPECT_DOUBLE_EQ(c.y(aboutPageLayout(false, "1.0")), c.yWithDrawer - 1);
}

INSTANTIATE_TEST_SUITE_P(Card, AboutRows, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<RowCase>& row) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char. "MEASUREMENT REPORT"
  // becomes MEASUREMENT_REPORT, as a test name may hold just letters, digits and underscores.
  for (const char ch : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// With the drawer the card is centred: (960 - 600) / 2 = 180 across and (462 - 444) / 2 = 9 down.
// The closed page is 132 shorter, so a card from 8 to 452 runs 122 past its end at 330.
TEST(AboutLayout, CoversThePanelAndItsOpenDrawer) {
  const AboutPageLayout open = aboutPageLayout(true, "1.0");
  EXPECT_EQ(open.pageHeight, 462);
  EXPECT_EQ(open.card, appkit::makeRect(180, 9, 600, 444));
  const AboutPageLayout closed = aboutPageLayout(false, "1.0");
  EXPECT_EQ(closed.pageHeight, 330);
  EXPECT_EQ(closed.card, appkit::makeRect(180, 8, 600, 444)) << "taller than the panel: cut off at the bottom";
}

TEST(AboutLayout, TablesHaveLabelsLeftAndValuesRight) {
  const AboutPageLayout page = aboutPageLayout(true, "1.0");
  // Both tables are copied into vectors of the same type so that one loop can check them. The list
  // keeps the copies alive until the loop ends.
  for (const auto& rows : {std::vector(page.results.begin(), page.results.end()),
                           std::vector(page.credits.begin(), page.credits.end())}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(r.label.text);
      EXPECT_EQ(r.label.at.x, 224);
      // The sign of alignment says how text sits about at.x: negative starts there, positive ends
      // there, and zero centres on it, as the hint does at 480, half of 960.
      EXPECT_LT(r.label.alignment, 0);
      EXPECT_FALSE(r.label.bold);
      EXPECT_EQ(r.value.at.x, 746);
      EXPECT_GT(r.value.alignment, 0);
      EXPECT_TRUE(r.value.bold);
      EXPECT_FALSE(r.value.text.empty());
    }
  }
  for (const auto& r : page.results) {
    EXPECT_TRUE(r.separated);
    EXPECT_EQ(r.separator.from.x, 224);
    EXPECT_EQ(r.separator.toX, 746);
  }
  for (const auto& r : page.credits) EXPECT_FALSE(r.separated) << "credit rows have no separators";
  EXPECT_EQ(page.results[0].value.text, "typ. \u2264 0.5 dB");
  EXPECT_EQ(page.results[5].label.text, "Never boosts without AUTO GAIN \u00b7 no overs from AUTO GAIN");
  EXPECT_EQ(page.hint.alignment, 0);
  EXPECT_EQ(page.hint.at.x, 480);
}

// Version ----------------------------------------------------------------------------------------------------

TEST(AboutVersion, IsTheBundlesShortVersionStringAsStored) {
  // The lookup of an unknown identifier gives a question mark rather than an empty text, so the
  // version row still has something to show.
  EXPECT_EQ(aboutVersion("org.example.no-such-bundle"), "?") << "no such bundle, and the test is in none";
  const oru::test::TestInstance instance;  // loads the bundle's executable
  ASSERT_NE(instance.unit(), nullptr);
  EXPECT_EQ(aboutVersion(ORU_BUNDLE_ID), ORU_PROJECT_VERSION);
  EXPECT_EQ(aboutPageLayout(true, aboutVersion(ORU_BUNDLE_ID)).version.text, "Version " ORU_PROJECT_VERSION);
  // The layout puts its prefix before whatever text it is given, without parsing it as a number.
  EXPECT_EQ(aboutPageLayout(true, "3.0b1 (test)").version.text, "Version 3.0b1 (test)");
}

// Drawing ----------------------------------------------------------------------------------------------------

// The page drawn into a transparent canvas of the panel with its drawer, at backing scales 1 and 2.
class AboutDrawing : public ::testing::TestWithParam<double> {
 protected:
  // gAbout is a global that outlives the fixture. Left true, it would show the page in later tests
  // of the same process.
  void TearDown() override { gAbout = false; }

  // drawAbout takes no canvas, so the canvas has to be created before the call. It is 462 high
  // even with the drawer closed, which lets tests look below the panel's end at 330. The returned
  // reference is good until the next draw, which replaces the canvas.
  const Canvas& draw(bool drawerOpen, bool shown) {
    drawn = std::make_unique<Canvas>(960, 462, GetParam());
    panel.drawerOpen = drawerOpen;
    gAbout = shown;
    drawAbout(panel);
    return *drawn;
  }

  PanelController panel{nullptr, appkit::Size{960, 330}, "abouttest"};
  std::unique_ptr<Canvas> drawn;
};

constexpr appkit::Point kInButton{62, 400};  // inside the ABOUT button, clear of its label

// Red and blue must lie close together as well as being bright, so a tinted light colour fails.
bool lightGrey(const Pixel& p) {
  return painted(p) && p.red >= 200 && p.green >= 200 && p.blue >= 200 && std::abs(p.red - p.blue) <= 20;
}
// The panel's own pixels under the dimming: black at alpha 0.55 over a transparent canvas.
bool dimOnly(const Pixel& p) { return p.red <= 4 && p.green <= 4 && p.blue <= 4 && std::abs(p.alpha - 140) <= 3; }

// The probes lie where the button, the middle of the card and the title would be.
TEST_P(AboutDrawing, ClosedDrawerAndNoPageDrawNothing) {
  const Canvas& canvas = draw(false, false);
  for (const appkit::Point p : {kInButton, appkit::Point{480, 200}, appkit::Point{292, 45}}) {
    EXPECT_TRUE(blank(canvas.at(p))) << p.x << ", " << p.y << ": " << canvas.at(p);
  }
}

TEST_P(AboutDrawing, OpenDrawerShowsOnlyTheButton) {
  const Canvas& canvas = draw(true, false);
  EXPECT_TRUE(lightGrey(canvas.at(kInButton))) << canvas.at(kInButton);
  EXPECT_TRUE(blank(canvas.at(54, 407))) << "left of the button";
  EXPECT_TRUE(blank(canvas.at(480, 200))) << "no page";
  // The label is dark ink in the middle of the button.
  int dark = 0;
  // Counts samples half a point apart, not pixels: at scale 1 two neighbours can fall on the same
  // pixel.
  for (double x = 80; x < 140; x += 0.5) dark += canvas.at(x, 407).red < 120;
  EXPECT_GT(dark, 4);
}

TEST_P(AboutDrawing, PageDimsThePanelAndTheDrawerUnderTheCard) {
  const Canvas& canvas = draw(true, true);
  // The probes surround the card: left of it, in the drawer, right of it, and just above 9 and
  // below 453. Black at 0.55 gives an alpha of about 0.55 * 255 = 140.
  for (const appkit::Point p : {appkit::Point{20, 20}, appkit::Point{20, 455}, appkit::Point{940, 300},
                                appkit::Point{480, 4}, appkit::Point{480, 457}}) {
    EXPECT_TRUE(dimOnly(canvas.at(p))) << p.x << ", " << p.y << ": " << canvas.at(p);
  }
  // The card: opaque light grey from 9 to 453, brighter at the top than at the bottom.
  const Pixel high = canvas.at(186, 30), low = canvas.at(186, 430);
  // x = 186 is 6 points inside the card's left edge and clear of the text, which starts at 224.
  EXPECT_TRUE(lightGrey(high)) << high;
  EXPECT_TRUE(lightGrey(low)) << low;
  EXPECT_GT(high.red, low.red + 10);
  // The button is still drawn, under the dimming.
  const Pixel button = canvas.at(kInButton);
  EXPECT_EQ(button.alpha, 255);
  // Dimming leaves 45 percent of the button's colour: a grey of 240 becomes 108. A button drawn
  // over the dimming would be far brighter and exceed the upper bound.
  EXPECT_GT(button.red, 80);
  EXPECT_LT(button.red, 130);
}

TEST_P(AboutDrawing, RulesAndSeparatorsDarkenTheCard) {
  const Canvas& canvas = draw(true, true);
  // Compares a line with the card 4 points below it, near enough that the card's own gradient
  // hardly counts. Positive means the line is darker.
  const auto darkening = [&](double y) { return canvas.at(600, y + 4).red - canvas.at(600, y).red; };
  EXPECT_GT(darkening(75), 15) << "first rule";
  EXPECT_GT(darkening(285), 15) << "second rule";
  EXPECT_GT(darkening(169), 3) << "first separator, fainter";
  EXPECT_LT(darkening(169), darkening(75));
  // The control: where there is no line the difference stays within 3, the amount a separator has
  // to exceed.
  EXPECT_LE(std::abs(darkening(90)), 3) << "between rows, at x = 600";
}

TEST_P(AboutDrawing, ClosedDrawerPageIsCutAtThePanel) {
  const Canvas& canvas = draw(false, true);
  // 320 and 340 lie on either side of the closed page's end at 330.
  EXPECT_TRUE(dimOnly(canvas.at(20, 320))) << canvas.at(20, 320);
  EXPECT_TRUE(blank(canvas.at(20, 340))) << "no drawer to dim";
  EXPECT_TRUE(blank(canvas.at(kInButton))) << "no button without the drawer";
  EXPECT_TRUE(dimOnly(canvas.at(480, 5))) << canvas.at(480, 5);
  EXPECT_TRUE(lightGrey(canvas.at(186, 12))) << "the card's top at 8: " << canvas.at(186, 12);
  // The card is still painted in the panel's last row, since its own bottom would be at 452.
  EXPECT_TRUE(lightGrey(canvas.at(186, 329))) << canvas.at(186, 329);
}

TEST_P(AboutDrawing, TitleAndTextAreInk) {
  const Canvas& canvas = draw(true, true);
  // Counts half-point samples, so at scale 1 a pixel can count several times and the bounds below
  // are loose minimums. The rectangle must stay on the card, because the dimmed area is dark too
  // and would count as ink.
  const auto darkIn = [&](appkit::Rect r) {
    int n = 0;
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5) n += canvas.at(x, y).red < 100;
    return n;
  };
  // The rectangles are centred on their rows' y: 37 to 53 about the title's 45, 88 to 98 about the
  // heading's 93.
  EXPECT_GT(darkIn(appkit::makeRect(232, 37, 120, 16)), 40) << "SORVANTA";
  EXPECT_GT(darkIn(appkit::makeRect(214, 88, 80, 10)), 20) << "MEASUREMENT REPORT";
  EXPECT_GT(darkIn(appkit::makeRect(690, 156, 56, 10)), 5) << "the first result's value, right-aligned";
  EXPECT_EQ(darkIn(appkit::makeRect(750, 156, 20, 10)), 0) << "nothing right of 746";
}

// Probes are in panel points, so the same expectations hold at both scales.
INSTANTIATE_TEST_SUITE_P(Scales, AboutDrawing, ::testing::Values(1.0, 2.0));

}  // namespace
