// The frame a controller draws, offscreen: the layers in order at the UI scale, the static layer cached
// per scale, backing scale and drawer state at device resolution, drawer controls and lock shades.
#include "DrawingCanvas.h"

#include <DrawHelpers.h>
#include <PanelController.h>

#include <AppKit/Bitmap.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using appkit::Color;
using appkit::test::Canvas;
using appkit::test::near;
using oru::ui::Control;
using oru::ui::PanelController;

// Draws a controller that has no instance into an offscreen canvas and probes the painted pixels.
// The fixture makes a panel of 200 by 100 points with a 60 point drawer; a test then sets layer
// callbacks, scales or the drawer flag on pc and calls frame(). The controller keeps its static
// image from one frame to the next, so the number of frames and what changed between them decide
// what is rendered. The parameterized fixtures at the end reuse this with a larger panel or a
// fixed scale of 1.25.
void fill(const appkit::Rect& r, uint32_t colour) {
  Color::rgb(colour).setFill();
  appkit::fillRect(r);
}

class PanelDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc = std::make_unique<PanelController>(nullptr, appkit::Size{200, 100}, "drawtest");
    pc->drawerHeight = 60;
  }

  // The view's canvas: the panel at its scale, at the controller's backing scale; with the drawer's area
  // also while the drawer is closed when asked.
  std::unique_ptr<Canvas> frame(bool drawerArea = false) {
    // With drawerArea a closed drawer still gets canvas below the panel, so a probe there can show
    // that nothing was painted. At scale 1.25 that makes 160 * 1.25 = 200 view points instead of
    // 125.
    const double h = pc->height + (pc->drawerOpen || drawerArea ? pc->drawerHeight : 0);
    // The canvas must exist before draw(), which takes no target and paints into the current one.
    auto canvas = std::make_unique<Canvas>(std::round(pc->width * pc->scale), std::round(h * pc->scale), pc->backingScale);
    pc->draw();
    return canvas;
  }

  std::unique_ptr<PanelController> pc;
};

TEST_F(PanelDrawTest, LayersAreDrawnInOrderAndTheStaticOneOnlyWhenNeeded) {
  std::vector<std::string> calls;
  pc->drawStatic = [&](PanelController&) { calls.push_back("static"); };
  pc->drawDynamic = [&](PanelController&) { calls.push_back("dynamic"); };
  pc->drawOverlay = [&](PanelController&) {
    calls.push_back("overlay");
    fill(appkit::makeRect(0, 0, 200, 100), 0x000000);
  };
  Control knob;
  knob.x = 50;
  knob.y = 50;
  knob.size = 15;
  knob.knobStyle = 7;
  pc->controls.push_back(knob);
  const int styleBefore = pc->theme.knobStyle;

  frame();
  // Nothing changed since the first frame, so the static layer comes from the cache: three calls
  // for the first frame, two for this one.
  const auto canvas = frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"static", "dynamic", "overlay", "dynamic", "overlay"}));
  EXPECT_EQ(pc->theme.knobStyle, styleBefore) << "a control's own knob style lasts for its drawing only";
  // The grip comes after the overlay, which covered everything in black.
  EXPECT_GT(canvas->at(200 - 6, 100 - 6.5).red, 20) << canvas->at(200 - 6, 100 - 6.5);
}

TEST_F(PanelDrawTest, StaticLayerIsRenderedAgainWhenScaleBackingOrDrawerChange) {
  int renders = 0;
  pc->drawStatic = [&](PanelController&) { ++renders; };
  struct Change {
    const char* what;
    void (*apply)(PanelController&);
  };
  // The changes pile up on one controller, so the values checked after the loop are those of the
  // earlier entries. The last entry alters no scale or drawer state: a missing image alone must
  // cause a rendering.
  const Change changes[] = {
      {"scale", [](PanelController& c) { c.scale = 1.5; }},
      {"backing scale", [](PanelController& c) { c.backingScale = 1; }},
      {"drawer", [](PanelController& c) { c.drawerOpen = true; }},
      {"dropped cache", [](PanelController& c) { c.staticImage.reset(); }},
  };
  frame();
  ASSERT_EQ(renders, 1);
  for (const Change& change : changes) {
    change.apply(*pc);
    frame();
    // The second frame after a change must find the new image and leave the count as it is.
    frame();
    // The pointer difference is the index of the change, which needs the loop to bind a reference
    // and not a copy. For "drawer", index 2, it expects 4: the first rendering and three changes.
    EXPECT_EQ(renders, 2 + (&change - changes)) << change.what;
  }
  EXPECT_EQ(pc->staticScale, 1.5);
  EXPECT_EQ(pc->staticBacking, 1);
  EXPECT_TRUE(pc->staticDrawerOpen);
}

struct CacheCase {
  double scale, backing;
  bool drawerOpen;
  int pixelsWide, pixelsHigh;
};
void PrintTo(const CacheCase& c, std::ostream* os) {
  *os << "scale " << c.scale << ", backing " << c.backing << (c.drawerOpen ? ", drawer open" : "");
}

class StaticCacheSize : public PanelDrawTest, public ::testing::WithParamInterface<CacheCase> {};

// Rounding up shows where the product is not whole: 330 * 0.75 = 247.5 gives 248 pixels, and 330 *
// 1.5 * 1.5 = 742.5 gives 743.
TEST_P(StaticCacheSize, IsThePanelAtScaleTimesBackingRoundedUp) {
  const CacheCase& c = GetParam();
  pc = std::make_unique<PanelController>(nullptr, appkit::Size{960, 330}, "drawtest");
  pc->drawerHeight = 132;
  pc->scale = c.scale;
  pc->backingScale = c.backing;
  pc->drawerOpen = c.drawerOpen;
  // Called directly, with no canvas and no drawStatic set by the test: the size of the image
  // depends on neither.
  pc->renderStatic();
  ASSERT_TRUE(pc->staticImage);
  EXPECT_EQ(pc->staticImage->pixelsWide(), c.pixelsWide);
  EXPECT_EQ(pc->staticImage->pixelsHigh(), c.pixelsHigh);
  // The size in points ignores both scales; an open drawer adds its height, 330 + 132 = 462.
  EXPECT_EQ(pc->staticImage->size(), (appkit::Size{960, c.drawerOpen ? 462.0 : 330.0})) << "in panel points";
}

INSTANTIATE_TEST_SUITE_P(Sizes, StaticCacheSize,
                         ::testing::Values(CacheCase{1, 1, false, 960, 330}, CacheCase{1.25, 2, false, 2400, 825},
                                           CacheCase{1.25, 2, true, 2400, 1155}, CacheCase{0.75, 1, false, 720, 248},
                                           CacheCase{1.5, 1.5, false, 2160, 743}));

class ScaledFrame : public PanelDrawTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    PanelDrawTest::SetUp();
    pc->scale = 1.25;
    pc->backingScale = GetParam();
  }
};

// The red square spans 10 to 30 in panel points, so 12.5 to 37.5 in the view. The probes lie about
// a point inside or outside these edges; unscaled drawing would end at 30 and miss the one at
// 36.5.
TEST_P(ScaledFrame, CachedAndDynamicDrawingLandAtTheScaledPanelPoints) {
  pc->drawStatic = [](PanelController&) { fill(appkit::makeRect(10, 10, 20, 20), 0xFF0000); };
  pc->drawDynamic = [](PanelController&) { fill(appkit::makeRect(50, 10, 20, 20), 0x0000FF); };
  const auto canvas = frame();
  EXPECT_TRUE(near(canvas->at(13, 13), Color::rgb(0xFF0000))) << "panel (10.4, 10.4)";
  EXPECT_TRUE(near(canvas->at(36.5, 36.5), Color::rgb(0xFF0000))) << "panel (29.2, 29.2)";
  EXPECT_TRUE(appkit::test::blank(canvas->at(38.5, 20))) << "panel (30.8, 16)";
  EXPECT_TRUE(appkit::test::blank(canvas->at(11.5, 20))) << "panel (9.2, 16)";
  EXPECT_TRUE(near(canvas->at(63.5, 20), Color::rgb(0x0000FF))) << "panel (50.8, 16)";
}

TEST_P(ScaledFrame, ShadowsLookTheSameCachedAsDrawnDirectly) {
  auto shape = [](PanelController&) {
    oru::ui::shadowed(6, 10, 0.9, [] { fill(appkit::makeRect(40, 20, 60, 30), 0xFFFFFF); });
  };
  pc->drawStatic = shape;
  const auto cached = frame();
  pc->drawStatic = nullptr;
  pc->drawDynamic = shape;
  const auto direct = frame();
  // Below and beside the shape, where only the shadow falls.
  for (const appkit::Point p : {appkit::Point{70 * 1.25, 53 * 1.25}, appkit::Point{70 * 1.25, 58 * 1.25},
                                appkit::Point{102 * 1.25, 40 * 1.25}, appkit::Point{36 * 1.25, 45 * 1.25}}) {
    const auto a = cached->at(p), b = direct->at(p);
    EXPECT_NEAR(a.alpha, b.alpha, 12) << "at view point (" << p.x << ", " << p.y << ")";
  }
  // Two canvases without a shadow would agree as well, so this keeps the comparison above from
  // passing on nothing.
  EXPECT_GT(direct->at(70 * 1.25, 53 * 1.25).alpha, 100) << "the probe lies in the shadow";
}

TEST_P(ScaledFrame, DrawerControlsShowOnlyWithTheDrawerAndLockedControlsAreShaded) {
  Control inDrawer;
  inDrawer.kind = oru::ui::kLedButton;
  inDrawer.x = 100;
  // Below the panel's height of 100, so inside the drawer's strip from 100 to 160.
  inDrawer.y = 130;
  inDrawer.inDrawer = true;
  Control locked;
  locked.x = 40;
  locked.y = 50;
  locked.size = 15;
  locked.lockParam = 77;
  pc->controls = {inDrawer, locked};
  // The meter entry with the id of lockParam holds the lock state: 0 here leaves the knob
  // unshaded, 1 further down locks it.
  pc->meters = {{77, 0.0f}};

  // The LED body's corner, and a point above the knob inside the lock shade's circle but clear of the
  // knob's scale.
  const appkit::Point ledBody{(100 - 12) * 1.25, (130 - 7) * 1.25};
  const appkit::Point shadeRing{40 * 1.25, (50 - 16.5) * 1.25};
  int unlockedAlpha = 0;
  {
    const auto closed = frame(true);
    EXPECT_TRUE(appkit::test::blank(closed->at(ledBody)));
    // The baseline for the shade, since the knob may already paint something here. From 100,
    // half-opaque black should give 255 - 155 / 2 = 177.5.
    unlockedAlpha = closed->at(shadeRing).alpha;
  }
  pc->drawerOpen = true;
  pc->meters = {{77, 1.0f}};
  const auto open = frame();
  EXPECT_TRUE(appkit::test::painted(open->at(ledBody))) << open->at(ledBody);
  // Black at alpha 0.5 over what was there.
  EXPECT_NEAR(open->at(shadeRing).alpha, 255 - (255 - unlockedAlpha) / 2.0, 8) << "unlocked alpha " << unlockedAlpha;
}

INSTANTIATE_TEST_SUITE_P(BackingScales, ScaledFrame, ::testing::Values(1.0, 2.0));

}  // namespace
