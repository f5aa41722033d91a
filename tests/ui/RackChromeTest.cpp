// The rack chrome drawn offscreen at backing scales 1 and 2: the header's gradient and brand colours, the
// faceplate's metal, the drawer only while it is open, and a brush texture that is the same every time.
#include "DrawingCanvas.h"

#include <PanelController.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using appkit::Color;
using appkit::test::Canvas;
using appkit::test::near;
using oru::ui::PanelController;
using Pixel = appkit::Bitmap::Pixel;
namespace rack = oru::ui::rack;

constexpr double kHeight = 330;
constexpr double kFullHeight = kHeight + rack::kDrawerHeight;

// Flat metal and one bezel colour, so probes read the colours back; no grain unless a test adds it.
constexpr rack::Look kFlatLook{
    0x406080, 0x406080, 0x406080, 0,
    0x705030, 0x705030, 0x705030, 0x705030, 0x705030,
    0x20A060, 0x20A060, 0x20A060, 0,
    0xFF0000, 0x00FF00, 0, 0,
};

rack::Look grained() {
  rack::Look look = kFlatLook;
  look.plateTop = 0x303438;
  look.plateMid = 0x585C60;
  look.plateBottom = 0x282A2C;
  look.plateGrain = 1;
  look.drawerGrain = 1;
  return look;
}

// How many pixels of the box (points) are close to colour: the solid inside of text strokes.
int countNear(const Canvas& canvas, appkit::Rect box, const Color& colour) {
  int count = 0;
  const double step = 1 / canvas.scale;
  for (double x = box.minX(); x < box.maxX(); x += step) {
    for (double y = box.minY(); y < box.maxY(); y += step) count += near(canvas.at(x, y), colour, 20);
  }
  return count;
}

class RackChromeTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { pc = rack::makePanel(nullptr, "chrometest", kHeight); }

  std::unique_ptr<Canvas> paint(const rack::Look& look, bool drawerOpen,
                                const std::vector<rack::DrawerLabel>& labels = {}) {
    pc->drawerOpen = drawerOpen;
    auto canvas = std::make_unique<Canvas>(rack::kRackWidth, kFullHeight, GetParam());
    rack::drawChrome(*pc, look, labels, kHeight);
    return canvas;
  }

  std::unique_ptr<PanelController> pc;
};

TEST_P(RackChromeTest, HeaderRunsFromLightToDarkWithTheBrandInItsColours) {
  const auto canvas = paint(kFlatLook, false);
  const Pixel top = canvas->at(4, 1), bottom = canvas->at(4, 33);
  EXPECT_TRUE(near(top, Color::rgb(0x222326), 6)) << top;
  EXPECT_TRUE(near(bottom, Color::rgb(0x131416), 6)) << bottom;
  EXPECT_GT(top.red, bottom.red + 10);

  EXPECT_GT(countNear(*canvas, appkit::makeRect(30, 10, 72, 16), Color::rgb(0xEDE3CF)), 10) << "TORLAV";
  EXPECT_GT(countNear(*canvas, appkit::makeRect(105, 10, 60, 16), Color::rgb(0x9C9486)), 10) << "VIVEV";
  EXPECT_EQ(countNear(*canvas, appkit::makeRect(105, 10, 60, 16), Color::rgb(0xEDE3CF)), 0);
  EXPECT_GT(countNear(*canvas, rack::kDrawerBtn, Color::rgb(0xF2A33A)), 10) << "drawer tab";
}

TEST_P(RackChromeTest, FaceplateShowsTheLooksBezelAndPlate) {
  const auto canvas = paint(kFlatLook, false);
  EXPECT_TRUE(near(canvas->at(10.5, 200), Color::rgb(0x705030), 10)) << canvas->at(10.5, 200);
  EXPECT_TRUE(near(canvas->at(480, 200), Color::rgb(0x406080), 6)) << canvas->at(480, 200);
}

TEST_P(RackChromeTest, DrawerIsPaintedOnlyWhileOpen) {
  const std::vector<rack::DrawerLabel> labels{{300, "RELEASE PEAK"}};
  const appkit::Point inDrawer{700, kHeight + 80};
  const appkit::Rect labelBox = appkit::makeRect(260, kHeight + 112, 80, 12);
  {
    const auto closed = paint(kFlatLook, false, labels);
    EXPECT_TRUE(appkit::test::blank(closed->at(inDrawer))) << closed->at(inDrawer);
  }
  const auto open = paint(kFlatLook, true, labels);
  EXPECT_TRUE(near(open->at(inDrawer), Color::rgb(0x20A060), 6)) << open->at(inDrawer);
  EXPECT_GT(countNear(*open, labelBox, Color::rgb(0x00FF00)), 5) << "the label in the engrave colour";
  EXPECT_GT(countNear(*open, appkit::makeRect(60, kHeight + 17, 100, 14), Color::rgb(0xFF0000)), 5) << "title";
  // The faceplate's shadow darkens the drawer's top edge.
  EXPECT_LT(open->at(inDrawer.x, kHeight + 1).green, open->at(inDrawer).green - 40);
}

TEST_P(RackChromeTest, BrushTextureIsTheSameInEveryPanelAndVisible) {
  const auto first = paint(grained(), true);
  pc = rack::makePanel(nullptr, "otherpanel", kHeight);
  const auto second = paint(grained(), true);
  ASSERT_EQ(first->bitmap.pixelsWide(), second->bitmap.pixelsWide());
  ASSERT_EQ(first->bitmap.pixelsHigh(), second->bitmap.pixelsHigh());
  int differing = 0;
  for (int y = 0; y < first->bitmap.pixelsHigh(); ++y) {
    for (int x = 0; x < first->bitmap.pixelsWide(); x += 7) {
      const Pixel a = first->bitmap.pixelAt(x, y), b = second->bitmap.pixelAt(x, y);
      differing += a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha;
    }
  }
  EXPECT_EQ(differing, 0);

  // The texture is there: neighbouring pixel rows of the plate and of the drawer differ by more than the
  // gradient alone would make them.
  auto rowChanges = [&](double from, double to) {
    const int x = static_cast<int>(480 * first->scale);
    int changes = 0;
    for (int y = static_cast<int>(from * first->scale); y < static_cast<int>(to * first->scale); ++y) {
      changes += std::abs(first->bitmap.pixelAt(x, y).green - first->bitmap.pixelAt(x, y + 1).green) >= 3;
    }
    return changes;
  };
  EXPECT_GT(rowChanges(120, 200), 20) << "faceplate";
  EXPECT_GT(rowChanges(kHeight + 30, kHeight + 110), 20) << "drawer";
}

INSTANTIATE_TEST_SUITE_P(BackingScales, RackChromeTest, ::testing::Values(1.0, 2.0));

}  // namespace
