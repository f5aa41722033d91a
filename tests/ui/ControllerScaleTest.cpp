// The UI scale: resizing with the grip in the panel's bottom-right corner (drag along the dominant axis,
// limits, the smallest step, double-click back to 1), when it is stored, and which stored values a new
// controller accepts.
#include "ControllerFixture.h"

#include <cmath>
#include <string>

namespace controller_test {
namespace {

class GripTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // Counts the scale changes that were applied, as opposed to the mouse events received.
    panel->onResize = [this] { ++resizes; };
  }

  // Gives 0 when nothing is stored under the key, which the drag test relies on.
  double stored() const { return appkit::UserDefaults::standard().doubleForKey(scaleKey()); }

  int resizes = 0;
};

// One drag from a press in the grip at scale 1; expected is the scale it leaves.
struct GripDrag {
  const char* name;
  double dx, dy;  // view points
  double expected;
};

class GripDragTest : public GripTest, public ::testing::WithParamInterface<GripDrag> {};

// The panel is 400 x 200 at scale 1: vertical movement counts twice.
TEST_P(GripDragTest, DragFollowsTheDominantAxisWithinTheLimitsAndStoresOnRelease) {
  const GripDrag& c = GetParam();
  const appkit::Point press{395, 195};
  panel->mouseDown(press, 1, false);
  EXPECT_TRUE(panel->gripDragging);
  panel->mouseDragged({press.x + c.dx, press.y + c.dy}, false);

  EXPECT_DOUBLE_EQ(panel->scale, c.expected);
  // The callback runs only if the scale really changed, so the case that stays at 1.0 must not
  // trigger it.
  EXPECT_EQ(resizes, c.expected == 1.0 ? 0 : 1);
  EXPECT_EQ(stored(), 0) << "nothing is stored during the drag";
  panel->mouseUp();
  EXPECT_FALSE(panel->gripDragging);
  // The release stores the scale even if the drag was too short to change it.
  EXPECT_DOUBLE_EQ(stored(), c.expected);
  EXPECT_TRUE(heard.empty());
}

// The larger of dx and twice dy, by size, is divided by the width of 400: for 30 and 20 that is 40
// / 400 = 0.1. At 40 against -40 the horizontal move wins, so the panel grows. A change of 1.5 /
// 400 = 0.00375 is dropped, while 2 / 400 = 0.005 is applied.
INSTANTIATE_TEST_SUITE_P(Drags, GripDragTest,
                         ::testing::Values(GripDrag{"Right", 100, 0, 1.25}, GripDrag{"Down", 0, 50, 1.25},
                                           GripDrag{"DownDominates", 30, 20, 1.1},
                                           GripDrag{"RightDominatesATie", 40, -20, 1.1},
                                           GripDrag{"StopsAtMinScale", -1000, 0, 0.75},
                                           GripDrag{"StopsAtTwo", 0, 2000, 2.0},
                                           GripDrag{"StepBelowTheSmallestIsNotApplied", 1.5, 0, 1.0},
                                           GripDrag{"StepAboveTheSmallestIsApplied", 2, 0, 1.005}),
                         CaseName());

// The panel grows under the mouse while it is dragged, so each move is measured from the press and
// added to the scale held then. Adding the second 0.2 to the 1.6 already reached would give 1.8.
TEST_F(GripTest, DragMeasuresFromThePressAtTheScaleOfThePress) {
  panel->scale = 1.5;
  // At scale 1.5 the panel measures 600 x 300 view points, which puts the grip here.
  panel->mouseDown({595, 295}, 1, false);
  panel->mouseDragged({635, 295}, false);  // +40 of 400: +0.1
  panel->mouseDragged({675, 295}, false);  // +80: +0.2, not compounded by the first step
  EXPECT_DOUBLE_EQ(panel->scale, 1.7);
  EXPECT_EQ(resizes, 2);
}

// The open drawer adds its height to the bottom edge, 200 + 100 = 300, so the old corner no longer
// reacts.
TEST_F(GripTest, GripMovesDownWithTheOpenDrawer) {
  panel->drawerHeight = 100;
  panel->drawerOpen = true;
  panel->mouseDown({395, 195}, 1, false);
  EXPECT_FALSE(panel->gripDragging);
  panel->mouseDown({395, 295}, 1, false);
  EXPECT_TRUE(panel->gripDragging);
  // Ends the drag, or gripDragging would still be true for the two misses below.
  panel->mouseUp();
  // The corner is exclusive: x and y must lie past width - 18 and bottom - 18.
  panel->mouseDown({382, 299}, 1, false);
  EXPECT_FALSE(panel->gripDragging);
  panel->mouseDown({399, 282}, 1, false);
  EXPECT_FALSE(panel->gripDragging);
}

TEST_F(GripTest, AHotSpotOverTheGripWins) {
  int presses = 0;
  // The rectangle covers the whole grip, so this press could go to either. Hot spots are tried
  // first and consume it.
  panel->hotSpots.push_back({appkit::makeRect(380, 180, 20, 20), [&](PanelController&, appkit::Point) { ++presses; }, {}});
  panel->mouseDown({395, 195}, 1, false);
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(panel->gripDragging);
}

// A double-click at the given scale and lower limit, with the scale it must leave.
struct GripDoubleClick {
  const char* name;
  double scale, minScale;
  double expected;
};

class GripDoubleClickTest : public GripTest, public ::testing::WithParamInterface<GripDoubleClick> {};

TEST_P(GripDoubleClickTest, DoubleClickReturnsToNaturalSizeAndStoresIt) {
  const GripDoubleClick& c = GetParam();
  panel->scale = c.scale;
  panel->minScale = c.minScale;
  // The point passes through view() because the scale differs per case and the press must land in
  // the grip each time.
  panel->mouseDown(view(395, 195), 2, false);
  EXPECT_DOUBLE_EQ(panel->scale, c.expected);
  EXPECT_EQ(resizes, c.expected == c.scale ? 0 : 1);
  // Stored on the press; no release is needed.
  EXPECT_DOUBLE_EQ(stored(), c.expected);
  EXPECT_FALSE(panel->gripDragging);
}

// The target is 1, or minScale if that is higher. From 1.003 the change would be 0.003, less than
// the smallest step, so the scale stays and 1.003 is stored.
INSTANTIATE_TEST_SUITE_P(Targets, GripDoubleClickTest,
                         ::testing::Values(GripDoubleClick{"FromLarge", 1.6, 0.75, 1.0},
                                           GripDoubleClick{"FromSmall", 0.8, 0.75, 1.0},
                                           GripDoubleClick{"TooCloseToChangeButStored", 1.003, 0.75, 1.003},
                                           GripDoubleClick{"NotBelowMinScale", 1.6, 1.2, 1.2}),
                         CaseName());

struct StoredScale {
  const char* name;
  double stored;  // NaN: no value under the key
  double expected;
};

// Needs no instance: the scale is read when the controller is built, and a null unit is enough for
// that.
class StoredScaleTest : public ::testing::TestWithParam<StoredScale> {};

TEST_P(StoredScaleTest, ANewControllerUsesAStoredScaleOnlyFromPointFourToTwo) {
  const StoredScale& c = GetParam();
  appkit::UserDefaults& defaults = appkit::UserDefaults::standard();
  const std::string key = "TORLAV.stored.uiScale";
  if (std::isnan(c.stored)) {
    // The defaults are shared by the whole process, so a value left by an earlier case has to be
    // removed.
    defaults.removeObject(key);
  } else {
    defaults.setDouble(key, c.stored);
  }
  // This value is valid and no case expects it, so reading the wrong key would show up.
  defaults.setDouble("TORLAV.other.uiScale", 1.5);  // another panel's scale

  const PanelController panel(nullptr, {960, 330}, "stored");
  EXPECT_DOUBLE_EQ(panel.scale, c.expected);
}

// Both ends of the range are accepted. A value outside it is discarded in favour of 1 and not
// moved to the nearest limit: 2.5 gives 1, not 2.
INSTANTIATE_TEST_SUITE_P(Values, StoredScaleTest,
                         ::testing::Values(StoredScale{"Missing", std::nan(""), 1.0},
                                           StoredScale{"TooSmall", 0.3, 1.0}, StoredScale{"Smallest", 0.4, 0.4},
                                           StoredScale{"Usual", 1.25, 1.25}, StoredScale{"Largest", 2.0, 2.0},
                                           StoredScale{"TooLarge", 2.5, 1.0}, StoredScale{"Zero", 0, 1.0},
                                           StoredScale{"Negative", -1, 1.0}),
                         CaseName());

TEST(ControllerKeys, KeysAreTheMakerPrefixThePanelKeyAndTheName) {
  PanelController panel(nullptr, {960, 330}, "sorvanta");
  EXPECT_EQ(panel.key("drawerOpen"), "TORLAV.sorvanta.drawerOpen");
  panel.scale = 1.375;
  // Completes the round trip: this controller writes, and a second one with the same panel key
  // starts from the stored value.
  panel.saveScale();
  EXPECT_DOUBLE_EQ(appkit::UserDefaults::standard().doubleForKey("TORLAV.sorvanta.uiScale"), 1.375);
  const PanelController next(nullptr, {960, 330}, "sorvanta");
  EXPECT_DOUBLE_EQ(next.scale, 1.375);
}

}  // namespace
}  // namespace controller_test
