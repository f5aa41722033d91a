// What a press or a wheel movement reaches: hot spots before controls (the topmost enabled one), then the
// first control in list order that accepts the point, skipping drawer controls while the drawer is closed
// and locked controls; and the shapes in which each kind of control accepts a point.
#include "ControllerFixture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace controller_test {
namespace {

using HotSpot = PanelController::HotSpot;

// The spots' callbacks capture the fixture: an action records its press, and a predicate reads
// enabled[n] when it is called, so a test can switch a spot off without touching the panel. The
// base TearDown destroys the panel, and the callbacks with it, while these members still exist.
class HotSpotTest : public ControllerTest {
 protected:
  // Spot 0 covers (50..150, 50..150), spot 1 (80..180, 80..180); a knob lies under both at (140, 140).
  void SetUp() override {
    // Creates the panel that the control and the spots are added to, so it has to come first.
    ControllerTest::SetUp();
    add(thresholdKnob(140, 140));
    for (int n = 0; n < 2; ++n) {
      HotSpot spot;
      spot.rect = appkit::makeRect(50 + 30 * n, 50 + 30 * n, 100, 100);
      spot.action = [this, n](PanelController&, appkit::Point p) { presses.push_back({n, p}); };
      spot.enabled = [this, n](const PanelController&) { return enabled[n]; };
      panel->hotSpots.push_back(spot);
    }
    clearHeard();
  }

  struct Press {
    int spot;
    appkit::Point point;
  };
  std::vector<Press> presses;
  bool enabled[2] = {true, true};
};

TEST_F(HotSpotTest, TheLaterEnabledSpotTakesThePressAndNoControlIsHit) {
  // The point lies in both spots and about 14 points from the knob's centre, well within its
  // reach. Silence from the listener therefore shows that the spot kept the press from the knob.
  panel->mouseDown(view(130, 130), 1, false);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].spot, 1);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(panel->activeControl, -1);

  enabled[1] = false;
  panel->mouseDown(view(130, 130), 1, false);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[1].spot, 0);

  // An empty predicate counts as enabled.
  panel->hotSpots[1].enabled = nullptr;
  panel->mouseDown(view(130, 130), 1, false);
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[2].spot, 1);
  EXPECT_TRUE(heard.empty());
}

TEST_F(HotSpotTest, LeftAndTopEdgesBelongToTheSpotRightAndBottomDoNot) {
  // The edge points (140, 150) and (150, 140) lie inside spot 1, which would take the presses if
  // it stayed enabled.
  enabled[1] = false;
  panel->mouseDown(view(50, 50), 1, false);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].spot, 0);

  // Points on spot 0's bottom and right edges lie outside it: the presses fall to the knob below.
  panel->mouseDown(view(140, 150), 1, false);
  panel->mouseUp();
  panel->mouseDown(view(150, 140), 1, false);
  panel->mouseUp();
  EXPECT_EQ(presses.size(), 1u);
  const auto id = SorvantaParam::Threshold;
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(id), ends(id), begins(id), ends(id)}));
}

TEST_F(HotSpotTest, TheActionGetsThePanelPoint) {
  panel->scale = 1.5;
  // View points are divided by the scale: (150, 165) at 1.5 becomes (100, 110) on the panel.
  panel->mouseDown({150, 165}, 1, false);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_DOUBLE_EQ(presses[0].point.x, 100);
  EXPECT_DOUBLE_EQ(presses[0].point.y, 110);
}

TEST_F(HotSpotTest, TheWheelIgnoresHotSpots) {
  const float before = value(SorvantaParam::Threshold);
  // The same point where a press goes to a spot; here the knob beneath must turn.
  panel->scroll(view(130, 130), 15, false);
  EXPECT_TRUE(presses.empty());
  EXPECT_GT(value(SorvantaParam::Threshold), before);
}

TEST_F(ControllerTest, OverlappingControlsTheEarlierOneTakesPressAndWheel) {
  add(thresholdKnob(100, 100));
  add(knob(SorvantaParam::Ratio, 110, 100, 20, 1, 20, 2));
  clearHeard();
  // The point is 5 from both centres, so list order decides, not distance. The press and release
  // account for the one gesture pair, and the wheel for the one value change without a gesture of
  // its own.
  panel->mouseDown(view(105, 100), 1, false);
  panel->mouseUp();
  panel->scroll(view(105, 100), 15, false);
  const auto id = SorvantaParam::Threshold;
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(id), ends(id)}));
  EXPECT_EQ(writes(SorvantaParam::Threshold), 1);
  EXPECT_EQ(writes(SorvantaParam::Ratio), 0);
}

TEST_F(ControllerTest, DrawerControlsAreHitOnlyWhileTheDrawerIsOpen) {
  Control drawerKnob = knob(SorvantaParam::Ratio, 100, 100, 20, 1, 20, 2);
  drawerKnob.inDrawer = true;
  add(drawerKnob);
  add(thresholdKnob(100, 100));
  // hit() takes panel points and returns an index into controls. The drawer knob comes first in
  // the list, so 1 means that it was passed over and 0 that it was found.
  EXPECT_EQ(panel->hit({100, 100}), 1);
  panel->drawerOpen = true;
  EXPECT_EQ(panel->hit({100, 100}), 0);
}

// Where the lock parameter's value comes from, in the order the controller looks: a meter, a control
// bound to it, the instance.
struct LockCase {
  const char* name;
  float meter;     // NaN: no meter entry
  float control;   // NaN: no control bound to the lock parameter
  float instance;  // the instance's AUTO GAIN value
  bool locked;
};

class LockTest : public ControllerTest, public ::testing::WithParamInterface<LockCase> {};

// The lockable Output knob is control 0 and a Ratio knob lies exactly under it as control 1.
// Whichever of the two reports the gesture and the value change shows whether the lock held, for
// the press and the wheel alike.
TEST_P(LockTest, ALockedControlIsSkippedAndThePressFallsThrough) {
  const LockCase& c = GetParam();
  setValue(SorvantaParam::AutoGain, c.instance);
  Control output = knob(SorvantaParam::Output, 100, 100, 20, -12, 12, 0);
  output.lockParam = static_cast<int32_t>(SorvantaParam::AutoGain);
  add(output);
  add(knob(SorvantaParam::Ratio, 100, 100, 20, 1, 20, 2));
  if (!std::isnan(c.meter)) panel->meters.emplace_back(SorvantaParam::AutoGain, c.meter);
  if (!std::isnan(c.control)) {
    const size_t i = add(ledButton(SorvantaParam::AutoGain, 300, 60, 1));
    // Set after add(), which overwrites the value with the instance's own. The button sits at
    // (300, 60), away from the press, so it serves as a source for the lock and not as a target.
    control(i).value = c.control;
  }
  clearHeard();

  EXPECT_EQ(panel->isLocked(control(0)), c.locked);
  panel->mouseDown(view(100, 100), 1, false);
  panel->mouseUp();
  panel->scroll(view(100, 100), 15, false);

  const auto id = c.locked ? SorvantaParam::Ratio : SorvantaParam::Output;
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(id), ends(id)}));
  EXPECT_EQ(writes(id), 1);
}

// Marks a source as absent. Zero cannot do this, since a meter or control that reads 0 is a real
// answer and unlocks.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Where sources disagree, the result shows which one was used. With the meter at 0 and both
// control and instance at 1, the control is unlocked, so the meter won. A value of 0.5 or more
// locks.
INSTANTIATE_TEST_SUITE_P(
    Sources, LockTest,
    ::testing::Values(LockCase{"InstanceOn", kNone, kNone, 1, true}, LockCase{"InstanceOff", kNone, kNone, 0, false},
                      LockCase{"MeterBeforeControlAndInstance", 0, 1, 1, false},
                      LockCase{"MeterAtHalfLocks", 0.5f, kNone, 0, true},
                      LockCase{"MeterBelowHalfDoesNot", 0.49f, kNone, 1, false},
                      LockCase{"ControlBeforeInstance", kNone, 1, 0, true},
                      LockCase{"ControlOffBeforeInstance", kNone, 0, 1, false}),
    CaseName());

TEST_F(ControllerTest, AControlWithoutLockIsNeverLocked) {
  add(thresholdKnob());
  // Parameter 0 reads as on here, so a missing lock mistaken for parameter 0 would show up as
  // locked.
  panel->meters.emplace_back(0, 1.0f);
  EXPECT_FALSE(panel->isLocked(control(0)));
}

TEST_F(ControllerTest, LookupFallsBackToZeroWhenTheInstanceCannotAnswer) {
  EXPECT_FLOAT_EQ(panel->lookup(SorvantaParam::Ratio), 2);
  // An ID the instance does not serve gives 0, as does the lookup below while the panel has no
  // instance at all.
  EXPECT_FLOAT_EQ(panel->lookup(9999), 0);
  std::unique_ptr<oru::ui::PanelInstance> kept = std::move(panel->instance);
  EXPECT_FLOAT_EQ(panel->lookup(SorvantaParam::Ratio), 0);
  // Put back so that the panel is torn down with its instance in place.
  panel->instance = std::move(kept);
}

struct Shape {
  const char* name;
  Control control;  // centred on (100, 100)
  double dx, dy;
  bool hit;
};

class ShapeTest : public ControllerTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(ShapeTest, EachKindAcceptsItsOwnArea) {
  const Shape& c = GetParam();
  add(c.control);
  // The shape is the sole control, so a hit is index 0 and a miss is -1.
  EXPECT_EQ(panel->hit({100 + c.dx, 100 + c.dy}), c.hit ? 0 : -1);
}

// A threshold knob in all but its kind, so a press at its very centre can miss for no other
// reason.
Control unusedKind() {
  Control c = thresholdKnob();
  c.kind = 1;
  return c;
}

// The knob's area is a circle of radius 20 + 6 = 26 with the rim included: (18.5, 18.5) is about
// 26.2 away and misses, though a square would take it. An LED button at scale 0.5 accepts 10
// points to the side, 6.5 above and 13 below, where the label is. Scale 0 counts as 1, which
// doubles those distances, so (20, 26) still hits. A radio row without items has no area.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShapeTest,
    ::testing::Values(Shape{"KnobRimPlusSix", thresholdKnob(), 26, 0, true},
                      Shape{"KnobBeyondRimPlusSix", thresholdKnob(), 0, -26.1, false},
                      Shape{"KnobDiagonalOutside", thresholdKnob(), 18.5, 18.5, false},
                      Shape{"LedSide", ledButton(9, 100, 100, 0.5), -10, 0, true},
                      Shape{"LedBeyondSide", ledButton(9, 100, 100, 0.5), 10.5, 0, false},
                      Shape{"LedTop", ledButton(9, 100, 100, 0.5), 0, -6.5, true},
                      Shape{"LedAboveTop", ledButton(9, 100, 100, 0.5), 0, -7, false},
                      Shape{"LedLabelBelow", ledButton(9, 100, 100, 0.5), 0, 13, true},
                      Shape{"LedBelowLabel", ledButton(9, 100, 100, 0.5), 0, 13.5, false},
                      Shape{"LedScaleZeroIsOne", ledButton(9, 100, 100, 0), 20, 26, true},
                      Shape{"RadioWithoutItems", radioRow(27, 100, 100, {}, 1, 1), 0, 0, false},
                      Shape{"UnusedKind", unusedKind(), 0, 0, false}),
    CaseName());

}  // namespace
}  // namespace controller_test
