// The resize grip in the panel's corner and the shade over locked controls.
#include "PanelController.h"
#include "RenderingProbe.h"

#include <AppKit/Color.h>
#include <AppKit/Drawing.h>

#include <algorithm>
#include <cmath>

namespace oru::ui::test {
namespace {

using appkit::test::near;

class ControlChrome : public RenderingTest {
 protected:
  void SetUp() override {
    RenderingTest::SetUp();
    panel.theme = theme;
  }
  PanelController panel{nullptr, {100, 60}, "rendertest"};
};

// Projects p on the line through a and b and clamps the position to the segment, so a point past
// an end is measured to that end. For a = (0, 0), b = (4, 0) and p = (6, 0), t is 1.5, clamped to
// 1, and the distance is 2. The ends must differ, as the division is by the squared length.
double distanceToSegment(appkit::Point p, appkit::Point a, appkit::Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

struct Ink {
  double onLines = 0, offLines = 0;  // mean alpha of pixels centred on and well away from the lines
};

// Compares the pixels of the corner ending at (w, h) whose centres lie on the grip's three lines with
// those well away from every line.
Ink gripInk(const Canvas& canvas, double w, double h) {
  // Three parallel diagonals, each ending 3 points from the right and bottom edges. For a corner
  // at (100, 60) the shortest runs from (97, 55) to (95, 57). The 16-point square scanned below
  // contains all three.
  const appkit::Point lines[3][2] = {{{w - 3, h - 5}, {w - 5, h - 3}},
                                     {{w - 3, h - 9}, {w - 9, h - 3}},
                                     {{w - 3, h - 13}, {w - 13, h - 3}}};
  double on = 0, off = 0;
  int onCount = 0, offCount = 0;
  const double s = canvas.scale;
  for (int py = static_cast<int>((h - 16) * s); py < static_cast<int>(h * s); ++py) {
    for (int px = static_cast<int>((w - 16) * s); px < static_cast<int>(w * s); ++px) {
      const appkit::Point centre{(px + 0.5) / s, (py + 0.5) / s};
      double nearest = 1e9;
      for (const auto& l : lines) nearest = std::min(nearest, distanceToSegment(centre, l[0], l[1]));
      const Pixel p = canvas.bitmap.pixelAt(px, py);
      // Pixels between 0.3 and 1.2 points from a line are left out, because antialiasing makes
      // their alpha depend on the scale.
      if (nearest <= 0.3) {
        on += p.alpha, ++onCount;
        EXPECT_TRUE(p.alpha == 0 || (p.red == 255 && p.green == 255 && p.blue == 255)) << p;
      } else if (nearest >= 1.2) {
        off += p.alpha, ++offCount;
      }
    }
  }
  // A group without pixels reports 0 instead of dividing by zero.
  return {onCount ? on / onCount : 0, offCount ? off / offCount : 0};
}

TEST_P(ControlChrome, GripDrawsThreeLinesInTheCornerBelowTheDrawer) {
  {
    Canvas canvas(100, 120, scale());
    panel.drawGrip();
    const Ink ink = gripInk(canvas, 100, 60);
    // The lines are white at 0.35 alpha, about 89 of 255. Partly covered pixels pull the mean
    // down, so 60 % of that, about 54, is enough; the upper bound allows 2 for rounding.
    EXPECT_GT(ink.onLines, 0.35 * 255 * 0.6);
    EXPECT_LT(ink.onLines, 0.35 * 255 + 2);
    EXPECT_LT(ink.offLines, 2);
  }
  // The open drawer moves the panel's bottom edge from 60 to 60 + 40 = 100, and the grip must move
  // with it. The new canvas holds no trace of the first grip, so ink at the old corner could come
  // from this drawing alone.
  panel.drawerHeight = 40;
  panel.drawerOpen = true;
  Canvas canvas(100, 120, scale());
  panel.drawGrip();
  EXPECT_GT(gripInk(canvas, 100, 100).onLines, 0.35 * 255 * 0.6);
  EXPECT_LT(gripInk(canvas, 100, 60).onLines, 2);
}

TEST_P(ControlChrome, LockShadeDimsACircleThreePointsWiderThanTheControl) {
  Canvas canvas(80, 80, scale());
  appkit::Color::white().setFill();
  appkit::fillRect(appkit::makeRect(0, 0, 80, 80));
  // A colour used nowhere else in the test, set as the current fill to show that drawLockShade
  // puts the caller's fill colour back.
  const appkit::Color before = rgb(0x123456);
  before.setFill();
  Control c;
  c.x = 40;
  c.y = 40;
  c.size = 20;
  panel.drawLockShade(c);
  EXPECT_EQ(canvas.context->fillColor(), before);
  // Black at half strength over white gives this mid grey. The shade's radius is 20 + 3 = 23, so
  // the probe 21.5 from the centre is dimmed and the one at 24.5 stays white.
  const appkit::Color half = appkit::Color::sRGB(0.5, 0.5, 0.5);
  EXPECT_TRUE(near(canvas.at(40, 40), half, 3));
  EXPECT_TRUE(near(canvas.at(40 + 21.5, 40), half, 3));  // inside radius 23
  EXPECT_TRUE(near(canvas.at(40, 40 - 24.5), appkit::Color::white(), 3));
}

INSTANTIATE_TEST_SUITE_P(Scales, ControlChrome, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace oru::ui::test
