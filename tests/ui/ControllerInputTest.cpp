// Presses, drags, releases, double-clicks and the wheel on knobs, LED buttons and radio rows, checked on
// the instance's parameter values and on the gestures and value changes an event listener hears.
#include "ControllerFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace controller_test {
namespace {

// One drag case: the parameter begins at start, the mouse travels upPoints from the press, and
// expected is the value after the release. Shift selects the fine travel.
struct KnobDrag {
  const char* name;
  Control control;
  float start;
  double scale;
  bool shift;
  double upPoints;  // panel points; negative is downwards
  float expected;
};

class KnobDragTest : public ControllerTest, public ::testing::WithParamInterface<KnobDrag> {};

// The travel is linear in knob position, not in value: 180 panel points cover the whole range, or
// 1600 with shift. Position is then mapped through the control's taper and clamped at both ends.
TEST_P(KnobDragTest, DragTravelsTheTaperAndStopsAtTheEnds) {
  const KnobDrag& c = GetParam();
  setValue(c.control.param, c.start);
  const size_t i = add(c.control);
  panel->scale = c.scale;
  // Drops whatever the setup caused, so that gestures() and writes() below count only what the
  // mouse did.
  clearHeard();

  panel->mouseDown(view(100, 100), 1, c.shift);
  EXPECT_EQ(panel->activeControl, static_cast<int>(i));
  // Two moves, half way and then all the way, show that several drag events stay within one
  // gesture and that their travel adds up to the full distance. View y grows downwards, so moving
  // up means subtracting.
  panel->mouseDragged(view(100, 100 - c.upPoints / 2), c.shift);
  panel->mouseDragged(view(100, 100 - c.upPoints), c.shift);
  panel->mouseUp();

  EXPECT_NEAR(value(c.control.param), c.expected, 1e-4f);
  EXPECT_FLOAT_EQ(control(i).value, value(c.control.param));
  // The gesture opens on the press and closes on the release, so the pair is expected even when
  // the value did not move.
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(c.control.param), ends(c.control.param)}));
  EXPECT_EQ(panel->activeControl, -1);
  // Exact comparison works here because both numbers are literals from the table. Only the case
  // that drags down from the minimum has them equal: it must open and close a gesture without
  // writing.
  if (c.expected == c.start) {
    EXPECT_EQ(writes(c.control.param), 0);
  }
}

// The threshold spans 48 units: 90 of 180 points give -48 + 24 = -24, and 180 of 1600 give -48 +
// 5.4 = -42.6. The attack knob is logarithmic from 0.1 to 100, three decades, so half way is
// sqrt(10), about 3.16. Its default of 10 sits at two thirds, which leaves 60 points to the top.
INSTANTIATE_TEST_SUITE_P(
    Travel, KnobDragTest,
    ::testing::Values(KnobDrag{"Up180FromMinimumReachesMaximum", thresholdKnob(), -48, 1, false, 180, 0},
                      KnobDrag{"Up90IsHalfway", thresholdKnob(), -48, 1, false, 90, -24},
                      KnobDrag{"ShiftUp1600FromMinimumReachesMaximum", thresholdKnob(), -48, 1, true, 1600, 0},
                      KnobDrag{"ShiftUp180MovesAFraction", thresholdKnob(), -48, 1, true, 180, -42.6f},
                      KnobDrag{"DownFromMinimumStaysAndWritesNothing", thresholdKnob(), -48, 1, false, -100, -48},
                      KnobDrag{"PastTheTopStopsAtMaximum", thresholdKnob(), -30, 1, false, 500, 0},
                      KnobDrag{"TravelIsInPanelPointsAtScaleTwo", thresholdKnob(), -48, 2, false, 90, -24},
                      KnobDrag{"LogTaperHalfwayIsTheGeometricMean", attackKnob(), 0.1f, 1, false, 90,
                               static_cast<float>(std::sqrt(0.1 * 100))},
                      KnobDrag{"LogTaperFromDefaultReachesMaximum", attackKnob(), 10, 1, false, 60, 100}),
    CaseName());

// The default is written on the second press itself, before any movement, and that press then acts
// as the start of an ordinary drag. The drag must measure from the default and not from the old
// value: -20 + 4.8 = -15.2, where starting at -48 would give -43.2.
TEST_F(ControllerTest, DoubleClickOnKnobWritesDefaultAndTheDragStartsThere) {
  setValue(SorvantaParam::Threshold, -48);
  const size_t i = add(thresholdKnob());
  clearHeard();

  panel->mouseDown(view(100, 100), 1, false);
  panel->mouseUp();
  // A single click without movement leaves the value alone.
  EXPECT_FLOAT_EQ(value(SorvantaParam::Threshold), -48);
  panel->mouseDown(view(100, 100), 2, false);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Threshold), -20);
  panel->mouseDragged(view(100, 82), false);  // 18 points up: a tenth of the travel
  panel->mouseUp();

  EXPECT_NEAR(value(SorvantaParam::Threshold), -20 + 0.1f * 48, 1e-4f);
  EXPECT_FLOAT_EQ(control(i).value, value(SorvantaParam::Threshold));
  const auto id = SorvantaParam::Threshold;
  // Writing the default opens no gesture of its own; it shares the one of the second press.
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(id), ends(id), begins(id), ends(id)}));
}

TEST_F(ControllerTest, GesturesNameTheParameterOfTheInstanceInGlobalScope) {
  add(thresholdKnob());
  panel->mouseDown(view(100, 100), 1, false);
  panel->mouseDragged(view(100, 50), false);
  panel->mouseUp();
  // One move gives exactly three events: begin, value change, end. The assertion also guards the
  // access to heard[1] below.
  ASSERT_EQ(heard.size(), 3u);
  for (const Heard& h : heard) {
    EXPECT_EQ(h.parameter.mAudioUnit, unit);
    EXPECT_EQ(h.parameter.mParameterID, SorvantaParam::Threshold);
    EXPECT_EQ(h.parameter.mScope, static_cast<AudioUnitScope>(kAudioUnitScope_Global));
    EXPECT_EQ(h.parameter.mElement, 0u);
  }
  EXPECT_EQ(heard[1].type, static_cast<AudioUnitEventType>(kAudioUnitEvent_ParameterValueChange));
}

// One wheel turn over the knob; a positive delta raises the value.
struct Wheel {
  const char* name;
  Control control;
  float start;
  double delta;
  bool shift;
  float expected;
};

class WheelTest : public ControllerTest, public ::testing::WithParamInterface<Wheel> {};

// A wheel turn has no press or release to bracket it, so the value changes without begin and end
// events. Only gestures are required to be absent here; value changes may be heard.
TEST_P(WheelTest, WheelMovesTheKnobWithoutGestures) {
  const Wheel& c = GetParam();
  setValue(c.control.param, c.start);
  add(c.control);
  clearHeard();
  panel->scroll(view(100, 100), c.delta, c.shift);
  EXPECT_NEAR(value(c.control.param), c.expected, 1e-4f);
  EXPECT_TRUE(gestures().empty());
}

// A delta of 150 covers the whole range and shift divides the step by ten: 15 moves a tenth of 48,
// or a hundredth with shift. The step follows the taper too: 50 is a third of the travel, one
// decade on the attack knob, so 10 becomes 100.
INSTANTIATE_TEST_SUITE_P(
    Travel, WheelTest,
    ::testing::Values(Wheel{"Fifteen", thresholdKnob(), -24, 15, false, -24 + 0.1f * 48},
                      Wheel{"FifteenWithShift", thresholdKnob(), -24, 15, true, -24 + 0.01f * 48},
                      Wheel{"Down", thresholdKnob(), -24, -75, false, -48},
                      Wheel{"PastTheBottom", thresholdKnob(), -24, -1000, false, -48},
                      Wheel{"LogTaper", attackKnob(), 10, 50, false, 100}),
    CaseName());

TEST_F(ControllerTest, WheelOnButtonsAndEmptySpaceDoesNothing) {
  add(ledButton(SorvantaParam::LookAhead, 300, 60, 1));
  add(radioRow(SorvantaParam::Color, 300, 150, {"A", "B", "C", "D"}, 1, 1));
  clearHeard();
  panel->scroll(view(300, 60), 100, false);
  panel->scroll(view(300, 150), 100, false);
  panel->scroll(view(20, 20), 100, false);
  // Stronger than checking gestures(): not even a value change may be heard.
  EXPECT_TRUE(heard.empty());
}

// The range belongs to the button, and cached is what the panel holds for it when the press
// arrives.
struct LedPress {
  const char* name;
  AudioUnitParameterID param;
  float minValue, maxValue;
  float cached;
  float expected;
};

class LedPressTest : public ControllerTest, public ::testing::WithParamInterface<LedPress> {};

// The press decides from the control's cached value, not from a fresh read: the case sets only the
// cached copy and leaves the instance's parameter alone.
TEST_P(LedPressTest, PressSwitchesAroundTheMidpointWithinOneGesture) {
  const LedPress& c = GetParam();
  const size_t i = add(ledButton(c.param, 300, 60, 1, c.minValue, c.maxValue));
  // Set after add(), so that the case's value stands whatever add() stored.
  control(i).value = c.cached;
  clearHeard();

  panel->mouseDown(view(300, 60), 1, false);

  EXPECT_FLOAT_EQ(value(c.param), c.expected);
  EXPECT_FLOAT_EQ(control(i).value, c.expected);
  EXPECT_EQ(writes(c.param), 1);
  EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(c.param), ends(c.param)}));
  // A button is finished on the press and does not stay active for dragging. The later release
  // must therefore not add a second end event.
  EXPECT_EQ(panel->activeControl, -1);
  panel->mouseUp();
  EXPECT_EQ(gestures().size(), 2u);
}

// A value below the midpoint goes to the maximum, one at or above it to the minimum. For 0 to 3
// the midpoint is 1.5, so 1 becomes 3 and 1.5 becomes 0.
INSTANTIATE_TEST_SUITE_P(Midpoint, LedPressTest,
                         ::testing::Values(LedPress{"OffTurnsOn", SorvantaParam::LookAhead, 0, 1, 0, 1},
                                           LedPress{"BelowHalfTurnsOn", SorvantaParam::LookAhead, 0, 1, 0.4f, 1},
                                           LedPress{"ExactlyHalfTurnsOff", SorvantaParam::LookAhead, 0, 1, 0.5f, 0},
                                           LedPress{"OnTurnsOff", SorvantaParam::LookAhead, 0, 1, 1, 0},
                                           LedPress{"WideRangeBelowMidpoint", SorvantaParam::Color, 0, 3, 1, 3},
                                           LedPress{"WideRangeAtMidpoint", SorvantaParam::Color, 0, 3, 1.5f, 0}),
                         CaseName());

// Calls set() directly, since a press can only reach the two ends of a button's range and would
// not show the rounding.
TEST_F(ControllerTest, ButtonWritesAreRoundedHalvesAwayFromZeroAndSkippedWhenUnchanged) {
  const size_t led = add(ledButton(SorvantaParam::Color, 300, 60, 1, 0, 3));
  clearHeard();
  panel->set(control(led), 2.5f);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Color), 3);
  panel->set(control(led), 2.7f);  // rounds to the value already shown
  panel->set(control(led), 9);     // clamps to it
  // Only the first of the three calls wrote; the other two ended at 3, which the control already
  // held.
  EXPECT_EQ(writes(SorvantaParam::Color), 1);
  panel->set(control(led), -0.4f);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Color), 0);

  // A range on both sides of zero tells the rounding rules apart: rounding halves to even would
  // give 0 and -2 here, and rounding them upwards would give -2 for -2.5.
  const size_t signedLed = add(ledButton(SorvantaParam::Output, 300, 120, 1, -12, 12));
  panel->set(control(signedLed), 0.5f);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Output), 1);
  panel->set(control(signedLed), -2.5f);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Output), -3);

  const size_t k = add(thresholdKnob());
  panel->set(control(k), -12.25f);  // knobs keep fractions
  EXPECT_FLOAT_EQ(value(SorvantaParam::Threshold), -12.25f);
}

// Scale and spacing belong to the radio row, not to the panel. The row's minimum is 0, so expected
// is also the index of the item hit.
struct RadioPress {
  const char* name;
  double scale, spacing;
  double x, y;      // the press, panel points
  float expected;   // -1: not hit, nothing happens
};

class RadioPressTest : public ControllerTest, public ::testing::WithParamInterface<RadioPress> {};

// Four items around x = 300: centres 249, 283, 317, 351 at scale 1 and spacing 1 (pitch 34).
TEST_P(RadioPressTest, PressSelectsTheNearestItem) {
  const RadioPress& c = GetParam();
  // A miss must leave this 1 in place. Cases that hit the second item expect 1 as well, so there
  // the gesture check is what proves the hit.
  setValue(SorvantaParam::Color, 1);
  const size_t i = add(radioRow(SorvantaParam::Color, 300, 150, {"A", "B", "C", "D"}, c.scale, c.spacing));
  // The cached value differs from every item, so each hit writes.
  control(i).value = 0.5f;
  clearHeard();

  panel->mouseDown(view(c.x, c.y), 1, false);
  panel->mouseUp();

  if (c.expected < 0) {
    EXPECT_TRUE(heard.empty());
    EXPECT_FLOAT_EQ(value(SorvantaParam::Color), 1);
  } else {
    EXPECT_FLOAT_EQ(value(SorvantaParam::Color), c.expected);
    const auto id = SorvantaParam::Color;
    EXPECT_EQ(gestures(), (std::vector<Gesture>{begins(id), ends(id)}));
  }
  EXPECT_EQ(panel->activeControl, -1);
}

// An item is hit up to at least 15 points sideways of its centre, while 17 falls in the gap;
// downwards the limit is 11. Scale multiplies pitch and depth, spacing only the pitch. With either
// at 2 the pitch is 68 and the centres are 198, 266, 334 and 402. A scale of 0 counts as 1.
INSTANTIATE_TEST_SUITE_P(Items, RadioPressTest,
                         ::testing::Values(RadioPress{"FirstCentre", 1, 1, 249, 150, 0},
                                           RadioPress{"LastCentre", 1, 1, 351, 150, 3},
                                           RadioPress{"RightEdgeOfSecond", 1, 1, 298, 150, 1},
                                           RadioPress{"LeftEdgeOfThird", 1, 1, 302, 150, 2},
                                           RadioPress{"GapBetweenItems", 1, 1, 300, 150, -1},
                                           RadioPress{"LowestRow", 1, 1, 283, 161, 1},
                                           RadioPress{"BelowTheRow", 1, 1, 283, 161.5, -1},
                                           RadioPress{"ScaleWidensThePitch", 2, 1, 266, 150, 1},
                                           RadioPress{"ScaleDeepensTheRow", 2, 1, 266, 172, 1},
                                           RadioPress{"SpacingWidensThePitch", 1, 2, 402, 150, 3},
                                           RadioPress{"SpacingKeepsTheDepth", 1, 2, 402, 162, -1},
                                           RadioPress{"ScaleZeroIsOne", 0, 1, 317, 150, 2}),
                         CaseName());

// Three items put the centres at 266, 300 and 334. The last has index 2 and gives 1 + 2 = 3; the
// first gives the minimum, 1.
TEST_F(ControllerTest, RadioRowWritesItsMinimumPlusTheItemIndex) {
  add(radioRow(SorvantaParam::Color, 300, 150, {"B", "C", "D"}, 1, 1, 1));  // items 1 .. 3
  panel->mouseDown(view(300 + 34, 150), 1, false);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Color), 3);
  panel->mouseDown(view(300 - 34, 150), 1, false);
  EXPECT_FLOAT_EQ(value(SorvantaParam::Color), 1);
}

TEST_F(ControllerTest, DragAfterAButtonPressMovesNothing) {
  add(ledButton(SorvantaParam::LookAhead, 300, 60, 1));
  add(thresholdKnob(300, 20));  // just above the button
  setValue(SorvantaParam::Threshold, -30);
  panel->mouseDown(view(300, 60), 1, false);
  clearHeard();
  // This move ends over the knob's area. A drag acts on the control taken by the press, and the
  // button press left none, so the knob must not pick it up.
  panel->mouseDragged(view(300, 0), false);
  panel->mouseUp();
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace controller_test
