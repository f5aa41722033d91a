#include "DrawingCanvas.h"

#include <numbers>

namespace appkit::test {
namespace {

class PathDrawing : public ScaledDrawing {};

TEST_P(PathDrawing, RoundedRectangleLeavesItsCornersOpen) {
  Canvas canvas(100, 100, GetParam());
  BezierPath::roundedRect(makeRect(10, 10, 80, 60), 15, 15).fill();
  EXPECT_TRUE(blank(canvas.at(11, 11)));   // 19.8 from the corner's centre (25, 25), radius 15
  EXPECT_TRUE(blank(canvas.at(88.5, 69)));
  EXPECT_TRUE(painted(canvas.at(25, 10.5)));  // the top edge where the corner ends
  EXPECT_TRUE(painted(canvas.at(10.5, 40)));
  EXPECT_TRUE(painted(canvas.at(15, 15)));  // 14.1 from the centre: inside the corner's arc
  EXPECT_TRUE(blank(canvas.at(9, 40)));

  // Separate radii give elliptical corners: 30 along x, 8 along y.
  Canvas wide(100, 100, GetParam());
  BezierPath::roundedRect(makeRect(10, 10, 80, 60), 30, 8).fill();
  EXPECT_TRUE(blank(wide.at(14, 12)));
  EXPECT_TRUE(painted(wide.at(40, 10.5)));
  EXPECT_TRUE(painted(wide.at(14, 17.5)));
}

TEST_P(PathDrawing, WindingRuleDecidesWhetherANestedShapeIsAHole) {
  for (WindingRule rule : {WindingRule::nonZero, WindingRule::evenOdd}) {
    Canvas canvas(100, 100, GetParam());
    BezierPath path = BezierPath::rect(makeRect(10, 10, 80, 80));
    path.appendOval(makeRect(30, 30, 40, 40));  // wound the same way as the rectangle
    path.setWindingRule(rule);
    path.fill();
    EXPECT_TRUE(painted(canvas.at(20, 50)));
    if (rule == WindingRule::evenOdd) {
      EXPECT_TRUE(blank(canvas.at(50, 50)));
    } else {
      EXPECT_TRUE(painted(canvas.at(50, 50)));
    }
  }
}

TEST_P(PathDrawing, DashesAlternateFromThePhase) {
  struct Probe {
    double phase, x;
    bool on;
  };
  // Pattern 4 on, 3 off. Phase 0: on [0, 4), off [4, 7), on [7, 11), off [11, 14).
  // Phase 2: on [0, 2), off [2, 5), on [5, 9).
  const Probe probes[] = {{0, 2, true},   {0, 5.5, false}, {0, 9, true},  {0, 12.5, false},
                          {2, 0.5, true}, {2, 3.5, false}, {2, 7, true}, {2, 10, false}};
  for (const Probe& probe : probes) {
    Canvas canvas(40, 20, GetParam());
    BezierPath line;
    line.moveTo({0, 10});
    line.lineTo({40, 10});
    line.setLineWidth(4);
    line.setLineDash({4, 3}, probe.phase);
    line.stroke();
    const auto pixel = canvas.at(probe.x, 10);
    EXPECT_TRUE(probe.on ? painted(pixel) : blank(pixel)) << "phase " << probe.phase << " x " << probe.x;
  }
}

TEST_P(PathDrawing, CapsDecideWhatLiesPastTheEnds) {
  struct Case {
    LineCap cap;
    Point probe;
    bool paintedThere;
  };
  // A 10-wide line from (20, 20) to (60, 20): round caps reach 5 round the ends, square caps a square.
  const Case cases[] = {
      {LineCap::butt, {17.5, 20}, false},   {LineCap::round, {17.5, 20}, true},
      {LineCap::square, {17.5, 20}, true},  {LineCap::round, {15.5, 15.5}, false},
      {LineCap::square, {15.5, 15.5}, true}, {LineCap::round, {62, 20}, true},
  };
  for (const Case& c : cases) {
    Canvas canvas(80, 40, GetParam());
    BezierPath line;
    line.moveTo({20, 20});
    line.lineTo({60, 20});
    line.setLineWidth(10);
    line.setLineCapStyle(c.cap);
    line.stroke();
    const auto pixel = canvas.at(c.probe);
    EXPECT_TRUE(c.paintedThere ? painted(pixel) : blank(pixel))
        << "cap " << static_cast<int>(c.cap) << " at " << c.probe.x << ", " << c.probe.y;
  }
}

TEST_P(PathDrawing, ArcDirectionAsSeenInAFlippedView) {
  // From 0 degrees (right of the centre) to 90 (below it): without the flag the short way, through the
  // lower right; with it the long way, through the top and the left.
  constexpr double kRadians = std::numbers::pi / 180;
  auto onArc = [](double degrees) {
    return Point{50 + 30 * std::cos(degrees * kRadians), 50 + 30 * std::sin(degrees * kRadians)};
  };
  const double shortWay[] = {10, 45, 80};
  const double longWay[] = {100, 180, 225, 270, 350};
  for (bool clockwise : {false, true}) {
    Canvas canvas(100, 100, GetParam());
    BezierPath arc;
    arc.appendArc({50, 50}, 30, 0, 90, clockwise);
    arc.setLineWidth(4);
    arc.stroke();
    for (double a : shortWay) EXPECT_EQ(painted(canvas.at(onArc(a))), !clockwise) << a << " " << clockwise;
    for (double a : longWay) EXPECT_EQ(painted(canvas.at(onArc(a))), clockwise) << a << " " << clockwise;
  }
  // 45 degrees lies below and right of the centre as seen.
  EXPECT_GT(onArc(45).y, 50);
}

TEST_P(PathDrawing, ClipHoldsUntilTheStateIsRestored) {
  Canvas canvas(100, 100, GetParam());
  canvas.context->saveGraphicsState();
  rectClip(makeRect(20, 20, 20, 20));
  BezierPath::oval(makeRect(20, 20, 20, 20)).addClip();
  fillRect(makeRect(0, 0, 100, 100));
  EXPECT_TRUE(painted(canvas.at(30, 30)));
  EXPECT_TRUE(blank(canvas.at(10, 10)));
  EXPECT_TRUE(blank(canvas.at(21, 21)));  // inside the rectangle, outside the oval
  EXPECT_TRUE(blank(canvas.at(60, 60)));
  canvas.context->restoreGraphicsState();
  fillRect(makeRect(60, 60, 10, 10));
  EXPECT_TRUE(painted(canvas.at(65, 65)));
}

TEST_P(PathDrawing, FillsAndStrokesUseTheirOwnColours) {
  Canvas canvas(100, 100, GetParam());
  Color::rgb(0xff0000).setFill();
  Color::rgb(0x0000ff).setStroke();
  BezierPath box = BezierPath::rect(makeRect(20, 20, 60, 60));
  box.setLineWidth(4);
  box.fill();
  box.stroke();
  EXPECT_TRUE(near(canvas.at(50, 50), Color::rgb(0xff0000)));
  EXPECT_TRUE(near(canvas.at(20, 50), Color::rgb(0x0000ff)));
  // A translucent rectangle fill blends over what is there.
  Color::black().withAlpha(0.5).setFill();
  fillRect(makeRect(40, 40, 20, 20));
  EXPECT_TRUE(near(canvas.at(50, 50), Color::rgb(0x800000), 2));
  fillEllipseInRect(makeRect(0, 0, 10, 10));
  EXPECT_TRUE(blank(canvas.at(0.5, 0.5)));
  EXPECT_TRUE(near(canvas.at(5, 5), Color::black().withAlpha(0.5), 2));
}

INSTANTIATE_TEST_SUITE_P(Scales, PathDrawing, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace appkit::test
