// What the panel does on a real instance: it opens with the drawer closed at the stored scale, LEARN,
// ZOOM and NEW HIT act as the LEARN display allows, the about page opens only from the open drawer and any
// click closes it, the COLOR parameter picks the palette and recolours the AUTO GAIN light, and the
// automatic settings lock the knobs they own.
#include "DrawingCanvas.h"
#include "LayoutFixture.h"

#include <HostView.h>
#include <PanelShared.h>
#include <rack/Rack.h>

#include <AppKit/Bitmap.h>
#include <AppKit/UserDefaults.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace layout_test {
namespace {

using P = SorvantaParam;
namespace rack = oru::ui::rack;

// Tests here act on a panel from outside, by presses at panel coordinates or by writes to the
// instance's parameters, and read the effect back from the instance, the controller or drawn
// pixels. A parameter write shows in the controls and the palette after a poll, so the tests on
// those poll, or open a view, between the write and the check. The about flag is a variable of the
// namespace and not of one controller, so tests set and read it directly. The parametrised suites
// run one body over several scales, click places, colours and locks.
appkit::UserDefaults& defaults() { return appkit::UserDefaults::standard(); }

// Both settings are read from the stored defaults, but they are treated differently: the scale is
// honoured, while a stored open drawer must be ignored by the builder and by the view.
TEST_F(PanelFixture, OpensWithTheDrawerClosedEvenWhenItWasLeftOpen) {
  defaults().setBool(storedKey("drawerOpen"), true);
  EXPECT_FALSE(oru::ui::buildSorvantaPanel(oru::ui::panelInstanceOf(instance.unit()))->drawerOpen);

  defaults().setDouble(storedKey("uiScale"), 1.25);
  const auto view =
      oru::ui::HostView::makeView(oru::ui::panelInstanceOf(instance.unit()), &oru::ui::buildSorvantaPanel);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->controller()->drawerOpen);
  // 960 x 330 at 1.25 is 1200 x 412.5, and the view takes the half point up to 413. An open drawer
  // would add its 132 points before scaling.
  EXPECT_EQ(view->frame(), appkit::makeRect(0, 0, 1200, 413));
}

// The view polls the new panel once: the controls show the instance and the palette follows its COLOR.
TEST_F(PanelFixture, ViewShowsTheInstanceAndItsColourAtOnce) {
  instance.setValue(P::Threshold, -31);
  instance.setValue(P::Color, 2);
  const auto view =
      oru::ui::HostView::makeView(oru::ui::panelInstanceOf(instance.unit()), &oru::ui::buildSorvantaPanel);
  ASSERT_TRUE(view);
  PanelController& panel = *view->controller();
  // Controls are addressed by position here: 3 is THRESHOLD and 8 is AUTO GAIN, so reordering the
  // panel's controls breaks these lines.
  EXPECT_EQ(panel.controls.at(3).value, -31);
  EXPECT_EQ(sorvanta::panelState(panel).curColor, 2);
  EXPECT_EQ(panel.controls.at(8).ledColor, sorvanta::kPals[2].accent);
  EXPECT_TRUE(panel.onResize);

  // Setting the flag does not resize the view by itself; onResize has to follow it. At scale 1 the
  // height becomes 330 + 132 = 462.
  panel.drawerOpen = true;
  panel.onResize();
  EXPECT_EQ(view->frame().size, (appkit::Size{960, 462}));
}

class LearnButtons : public PanelFixture, public ::testing::WithParamInterface<double> {
 protected:
  // The fixture's own SetUp runs first, so the scale is applied to the panel it leaves in pc.
  void SetUp() override {
    PanelFixture::SetUp();
    pc->scale = GetParam();
  }
};

TEST_P(LearnButtons, LearnTogglesInBothStates) {
  press(centre(sorvanta::kLearnBtn));
  EXPECT_EQ(instance.value(P::Learn), 1);
  press(centre(sorvanta::kLearnBtn));
  EXPECT_EQ(instance.value(P::Learn), 0);
}

// The count starts at 5 so that a stray NEW HIT would show as 6. With LEARN on, the same press
// must give exactly that. ZOOM is pressed only while LEARN is off; afterwards just its enabled
// state is checked.
TEST_P(LearnButtons, ZoomAndNewHitDoNothingWhileLearnIsOff) {
  instance.setValue(P::LearnHit, 5);
  press(centre(sorvanta::kNewHitBtn));
  press(centre(sorvanta::kZoomBtn));
  EXPECT_EQ(instance.value(P::LearnHit), 5);
  EXPECT_EQ(instance.value(P::Learn), 0);
  EXPECT_FALSE(enabled(sorvanta::kZoomBtn));

  instance.setValue(P::Learn, 1);
  EXPECT_TRUE(enabled(sorvanta::kZoomBtn));
  press(centre(sorvanta::kNewHitBtn));
  EXPECT_EQ(instance.value(P::LearnHit), 6);
}

// One more than 99999 has to come out as 0, not 100000 and not a count stuck at the top.
TEST_P(LearnButtons, NewHitWrapsFromTheLastCountToZero) {
  instance.setValue(P::Learn, 1);
  instance.setValue(P::LearnHit, 99999);
  press(centre(sorvanta::kNewHitBtn));
  EXPECT_EQ(instance.value(P::LearnHit), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, LearnButtons, ::testing::Values(1.0, 1.5));

// The button's top edge is at y 396, below the 330 points of the closed panel, so the first press
// must find nothing to act on.
TEST_F(PanelFixture, AboutOpensOnlyFromTheOpenDrawer) {
  press(centre(sorvanta::kAboutBtn));
  EXPECT_FALSE(sorvanta::gAbout);
  pc->drawerOpen = true;
  press(centre(sorvanta::kAboutBtn));
  EXPECT_TRUE(sorvanta::gAbout);
  // The close area lies over the button: the next click there closes the page and does not reopen it.
  press(centre(sorvanta::kAboutBtn));
  EXPECT_FALSE(sorvanta::gAbout);
}

// The flag outlives a panel, so a page left open by an earlier one would cover the next. The
// returned panel is dropped at once because only the builder's effect on the flag matters.
TEST_F(PanelFixture, BuildingAPanelHidesTheAboutPage) {
  sorvanta::gAbout = true;
  oru::ui::buildSorvantaPanel(oru::ui::panelInstanceOf(instance.unit()));
  EXPECT_FALSE(sorvanta::gAbout);
}

// The point is in unscaled panel coordinates; a count of 2 stands for a double click.
struct ClosingClick {
  const char* name;
  appkit::Point at;
  int clickCount;
};
void PrintTo(const ClosingClick& c, std::ostream* os) { *os << c.name; }

class AboutPage : public PanelFixture, public ::testing::WithParamInterface<ClosingClick> {};

// While the page is shown a click anywhere on the panel closes it and reaches nothing under it.
TEST_P(AboutPage, AnyClickClosesItAndActsOnNothingElse) {
  const ClosingClick& c = GetParam();
  pc->drawerOpen = true;
  pc->poll();
  // A value other than the default of -20, so that a knob reset by the double click would show.
  instance.setValue(P::Threshold, -30);
  pc->poll();
  sorvanta::gAbout = true;
  pc->scale = 1.5;  // a double click on the grip would set it to 1

  press(c.at, c.clickCount);

  EXPECT_FALSE(sorvanta::gAbout);
  EXPECT_EQ(instance.value(P::Threshold), -30) << "the knob took the double click";
  EXPECT_EQ(instance.value(P::AutoGain), 0) << "the LED button took the click";
  EXPECT_EQ(instance.value(P::Learn), 0) << "LEARN took the click";
  EXPECT_EQ(instance.value(P::Color), 1) << "the colour row took the click";
  EXPECT_TRUE(pc->drawerOpen) << "the drawer tab took the click";
  EXPECT_EQ(pc->scale, 1.5) << "the grip took the click";
  // A press that closes the page must not leave a drag behind for later mouse moves to continue;
  // -1 means that no control is held.
  EXPECT_FALSE(pc->gripDragging);
  EXPECT_EQ(pc->activeControl, -1);
}

// The drawer is open, so the panel is 960 x 462 and the last point lies half a point inside both
// edges. The red item is 1.5 steps right of the row's centre, where the fourth of four evenly
// spaced items falls.
INSTANTIATE_TEST_SUITE_P(
    Clicks, AboutPage,
    ::testing::Values(ClosingClick{"ThresholdKnob", sorvanta::kThrKnob, 2},
                      ClosingClick{"AutoGainButton", {496, 100}, 1},
                      ClosingClick{"LearnPill", centre(sorvanta::kLearnBtn), 1},
                      ClosingClick{"ColorRowRed", {790 + 1.5 * 39.78, 398}, 1},
                      ClosingClick{"DrawerTab", centre(rack::kDrawerBtn), 1}, ClosingClick{"TopLeftCorner", {0, 0}, 1},
                      ClosingClick{"ResizeGrip", {955, 457}, 2}, ClosingClick{"LastPoint", {959.5, 461.5}, 1}),
    CaseName());

// The right and bottom edges are exclusive: x = 960 and y = 462 are already outside, whereas
// 959.5, 461.5 in the suite above still closes the page.
TEST_F(PanelFixture, ClickBeyondThePanelLeavesTheAboutPageOpen) {
  sorvanta::gAbout = true;
  press({960, 100});
  press({100, 462});
  EXPECT_TRUE(sorvanta::gAbout);
}

struct ColorCase {
  const char* name;
  float value;
  int palette;
};
void PrintTo(const ColorCase& c, std::ostream* os) { *os << "COLOR " << c.value; }

class ColorCheck : public PanelFixture, public ::testing::WithParamInterface<ColorCase> {};

// The static layer is rendered before the colour changes, since the later check that it was
// dropped would prove nothing if it had never existed.
TEST_P(ColorCheck, SelectsTheNearestPaletteAndRepaintsTheStaticLayer) {
  const ColorCase& c = GetParam();
  pc->backingScale = 1;
  pc->renderStatic();
  instance.setValue(P::Color, c.value);

  EXPECT_TRUE(pc->poll());
  const sorvanta::PanelState& state = sorvanta::panelState(*pc);
  EXPECT_EQ(state.curColor, c.palette);
  const sorvanta::PaletteRow& row = sorvanta::kPals.at(static_cast<size_t>(c.palette));
  EXPECT_EQ(state.palette.LCD0, row.LCD0);
  EXPECT_EQ(state.palette.SEG, row.SEG);
  EXPECT_EQ(control(P::AutoGain).ledColor, row.accent);
  EXPECT_FALSE(pc->staticImage) << "the glass is painted in the palette: the static layer must be redrawn";

  // With the layer back and the same COLOR, neither the colour hook nor the whole poll may ask for
  // a redraw. Otherwise the panel would repaint its static layer on every poll.
  pc->renderStatic();
  EXPECT_FALSE(pc->onPoll(*pc));
  EXPECT_FALSE(pc->poll());
  EXPECT_TRUE(pc->staticImage);
}

// Halves round up, so 1.5 gives palette 2, and the top value 3 stays on the last row. The default,
// palette 1, is left to the next test.
INSTANTIATE_TEST_SUITE_P(Values, ColorCheck,
                         ::testing::Values(ColorCase{"Amber", 0.4f, 0},
                                           ColorCase{"GreenFromHalfway", 1.5f, 2}, ColorCase{"Red", 2.6f, 3},
                                           ColorCase{"RedAtTheTop", 3, 3}),
                         CaseName());

// The first poll takes in the starting state, so the direct call to the hook sees no change.
TEST_F(PanelFixture, UnchangedColourAsksForNoRedraw) {
  pc->poll();
  pc->renderStatic();
  EXPECT_FALSE(pc->onPoll(*pc));
  EXPECT_TRUE(pc->staticImage);
  EXPECT_EQ(control(P::AutoGain).ledColor, sorvanta::kPals[1].accent);
}

struct LockCase {
  const char* name;
  AudioUnitParameterID knob;
  AudioUnitParameterID owner;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class AutomaticLock : public PanelFixture, public ::testing::WithParamInterface<LockCase> {
 protected:
  // The pixel between the knob's rim and its scale straight above its centre (drawn at backing scale 1).
  appkit::Bitmap::Pixel besideKnob(const Control& c) {
    // draw() is given no target, so the canvas has to exist before the call and outlive it.
    appkit::test::Canvas canvas(960, 462, 1);
    pc->backingScale = 1;
    pc->draw();
    // A knob's size is its radius. For OUTPUT at y 122 with size 21 the sample is at 122 - 21 -
    // 1.5 = 99.5.
    return canvas.at(c.x, c.y - c.size - 1.5);
  }
};

TEST_P(AutomaticLock, ShadesTheKnobAndKeepsItFromTheMouse) {
  const LockCase& c = GetParam();
  // RELEASE PEAK sits in the drawer, so the drawer must be open for it to be drawn and hit.
  pc->drawerOpen = true;
  const Control& knob = control(c.knob);
  const appkit::Point at{knob.x, knob.y};

  // The owner is switched off explicitly because AUTO REL is on by default and would lock its knob
  // from the start.
  instance.setValue(c.owner, 0);
  pc->poll();
  EXPECT_FALSE(pc->isLocked(knob));
  EXPECT_EQ(pc->hit(at), indexOf(c.knob));
  const appkit::Bitmap::Pixel free = besideKnob(knob);

  instance.setValue(c.owner, 1);
  pc->poll();
  EXPECT_TRUE(pc->isLocked(knob));
  // A locked knob is not found by hit testing at its own centre, which is how the mouse is kept
  // from it.
  EXPECT_EQ(pc->hit(at), -1);
  const appkit::Bitmap::Pixel locked = besideKnob(knob);
  // Half-black shade over the faceplate.
  EXPECT_NEAR(locked.green, free.green / 2.0, 12) << free << " " << locked;
  // A free red of 200, for example, accepts 88 to 112 when locked. The margin leaves room for
  // rounding and edge smoothing but not for a missing shade.
  EXPECT_NEAR(locked.red, free.red / 2.0, 12) << free << " " << locked;
}

INSTANTIATE_TEST_SUITE_P(Knobs, AutomaticLock,
                         ::testing::Values(LockCase{"OutputByAutoGain", P::Output, P::AutoGain},
                                           LockCase{"ReleasePeakByAutoRelease", P::ReleasePeak, P::AutoRelease}),
                         CaseName());

}  // namespace
}  // namespace layout_test
