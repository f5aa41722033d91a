#include <AppKit/BezierPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace appkit {
namespace {

void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(BezierPath, BoundsFollowTheCurveNotItsControlPoints) {
  BezierPath path;
  path.moveTo({0, 0});
  path.curveTo({100, 0}, {0, 100}, {100, 100});
  // y(t) = 300 t (1 - t): the curve reaches 75, the control points 100.
  expectRect(path.bounds(), makeRect(0, 0, 100, 75));
}

TEST(BezierPath, ShapesAreBoundedByTheirRectangle) {
  const Rect r = makeRect(10, 20, 80, 40);
  expectRect(BezierPath::oval(r).bounds(), r);
  expectRect(BezierPath::rect(r).bounds(), r);
  expectRect(BezierPath::roundedRect(r, 15, 8).bounds(), r);
  // Radii beyond half the sides are limited, the shape stays inside.
  expectRect(BezierPath::roundedRect(r, 500, 500).bounds(), r);
  // A rectangle of negative size covers the same area.
  expectRect(BezierPath::rect(makeRect(90, 60, -80, -40)).bounds(), r);
  EXPECT_EQ(BezierPath().bounds(), Rect{});
}

TEST(BezierPath, ArcsSweepTowardIncreasingAnglesUnlessClockwise) {
  // 0 to 90 degrees: from +x towards +y, the quarter below and right of the centre in a flipped view.
  BezierPath forward;
  forward.appendArc({50, 50}, 30, 0, 90);
  expectRect(forward.bounds(), makeRect(50, 50, 30, 30), 1e-6);
  // Clockwise from 0 to 90 goes the other way round: three quarters.
  BezierPath back;
  back.appendArc({50, 50}, 30, 0, 90, true);
  expectRect(back.bounds(), makeRect(20, 20, 60, 60), 1e-6);
  // 90 to 0 without the flag goes the long way too.
  BezierPath wrapped;
  wrapped.appendArc({50, 50}, 30, 90, 0);
  expectRect(wrapped.bounds(), makeRect(20, 20, 60, 60), 1e-6);
  // Angles more than a turn apart give one turn.
  BezierPath turns;
  turns.appendArc({0, 0}, 10, 0, 1000);
  expectRect(turns.bounds(), makeRect(-10, -10, 20, 20), 1e-6);
}

TEST(BezierPath, ArcStartsWithALineFromTheCurrentPoint) {
  BezierPath path;
  path.moveTo({0, 0});
  path.appendArc({50, 50}, 10, 0, 90);
  ASSERT_GE(path.pathElements().size(), 3u);
  EXPECT_EQ(path.pathElements()[1].kind, BezierPath::ElementKind::lineTo);
  EXPECT_NEAR(path.pathElements()[1].points[0].x, 60, 1e-9);
  EXPECT_NEAR(path.pathElements()[1].points[0].y, 50, 1e-9);
}

TEST(BezierPath, NonFiniteInputIsIgnoredAndLinesNeedNoMove) {
  BezierPath path;
  path.lineTo({5, 5});  // no current point: becomes the start
  path.lineTo({std::nan(""), 3});
  path.curveTo({1, 1}, {INFINITY, 0}, {0, 0});
  path.appendArc({0, 0}, std::nan(""), 0, 90);
  path.lineTo({15, 25});
  ASSERT_EQ(path.pathElements().size(), 2u);
  EXPECT_EQ(path.pathElements()[0].kind, BezierPath::ElementKind::moveTo);
  expectRect(path.bounds(), makeRect(5, 5, 10, 20));
}

TEST(BezierPath, UnusableDashesStrokeSolid) {
  BezierPath path;
  path.setLineDash({4, 3}, 1);
  EXPECT_EQ(path.lineDash(), (std::vector<double>{4, 3}));
  EXPECT_EQ(path.lineDashPhase(), 1);
  for (const std::vector<double>& bad : {std::vector<double>{0, 0}, {4, -1}, {std::nan(""), 2}, {}}) {
    path.setLineDash(bad, 0);
    EXPECT_TRUE(path.lineDash().empty());
  }
  path.setLineWidth(-3);
  EXPECT_EQ(path.lineWidth(), 0);
}

}  // namespace
}  // namespace appkit
