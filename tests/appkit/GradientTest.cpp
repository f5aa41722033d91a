#include "DrawingCanvas.h"

namespace appkit::test {
namespace {

const Color kRed = Color::rgb(0xff0000);
const Color kBlue = Color::rgb(0x0000ff);

class GradientDrawing : public ScaledDrawing {};

TEST_P(GradientDrawing, AngleSetsWhereTheStartColourLies) {
  struct Case {
    double angle;
    Point startEnd, finishEnd;
  };
  // The rectangle (0, 0, 100, 100); -90 starts at the top (smallest y), 90 at the bottom, 0 at the left,
  // 180 at the right.
  const Case cases[] = {{-90, {50, 0.5}, {50, 99.5}},
                        {90, {50, 99.5}, {50, 0.5}},
                        {0, {0.5, 50}, {99.5, 50}},
                        {180, {99.5, 50}, {0.5, 50}}};
  for (const Case& c : cases) {
    Canvas canvas(100, 100, GetParam());
    Gradient(kRed, kBlue).drawInRect(makeRect(0, 0, 100, 100), c.angle);
    EXPECT_TRUE(near(canvas.at(c.startEnd), kRed, 6)) << c.angle << ": " << canvas.at(c.startEnd);
    EXPECT_TRUE(near(canvas.at(c.finishEnd), kBlue, 6)) << c.angle << ": " << canvas.at(c.finishEnd);
    EXPECT_TRUE(near(canvas.at(50, 50), kRed.blended(0.5, kBlue), 6)) << c.angle;
  }
}

TEST_P(GradientDrawing, DiagonalAnglesPutTheEndsInTheCorners) {
  Canvas canvas(100, 50, GetParam());
  Gradient(kRed, kBlue).drawInRect(makeRect(0, 0, 100, 50), 45);  // from the lower left up to the right
  EXPECT_TRUE(near(canvas.at(0.5, 49.5), kRed, 8));
  EXPECT_TRUE(near(canvas.at(99.5, 0.5), kBlue, 8));
}

TEST_P(GradientDrawing, StopsAtLocationsInAnyOrder) {
  Canvas canvas(100, 20, GetParam());
  const Color green = Color::rgb(0x00ff00);
  Gradient({{kBlue, 1}, {kRed, 0}, {green, 0.25}}).drawInRect(makeRect(0, 0, 100, 20), 0);
  EXPECT_TRUE(near(canvas.at(25, 10), green, 8));
  EXPECT_TRUE(near(canvas.at(0.5, 10), kRed, 8));
  EXPECT_TRUE(near(canvas.at(62.5, 10), green.blended(0.5, kBlue), 8));
}

TEST_P(GradientDrawing, PathGradientSpansThePathBoundsAndStaysInside) {
  Canvas canvas(100, 100, GetParam());
  const BezierPath oval = BezierPath::oval(makeRect(20, 10, 60, 80));
  Gradient(kRed, kBlue).drawInPath(oval, -90);
  EXPECT_TRUE(blank(canvas.at(21, 11)));  // a corner of the bounds, outside the oval
  EXPECT_TRUE(blank(canvas.at(10, 50)));
  EXPECT_TRUE(near(canvas.at(50, 11), kRed.blended(0.0125, kBlue), 8));
  EXPECT_TRUE(near(canvas.at(50, 50), kRed.blended(0.5, kBlue), 6));
  EXPECT_TRUE(near(canvas.at(50, 88.5), kBlue, 8));
}

TEST_P(GradientDrawing, RadialStartsAtTheCentreAndLeansTowardTheRelativePosition) {
  const Color white = Color::white();
  const Color black = Color::black();
  auto brightness = [](const Bitmap::Pixel& p) { return int{p.red} + p.green + p.blue; };
  // (-0.25, 0.4): left of and above the centre as seen. The end circle is centred there, so the start
  // colour reaches further towards the upper left than towards the lower right.
  Canvas leaning(100, 100, GetParam());
  const BezierPath circle = BezierPath::oval(makeRect(0, 0, 100, 100));
  Gradient(white, black).drawInPath(circle, Point{-0.25, 0.4});
  EXPECT_TRUE(near(leaning.at(50, 50), white, 10)) << leaning.at(50, 50);
  EXPECT_GT(brightness(leaning.at(35, 30)), brightness(leaning.at(65, 70)) + 60);
  EXPECT_GT(brightness(leaning.at(30, 50)), brightness(leaning.at(70, 50)));
  EXPECT_GT(brightness(leaning.at(50, 30)), brightness(leaning.at(50, 70)));
  EXPECT_TRUE(blank(leaning.at(1, 1)));

  // Centred: the same at the same distance in every direction; the end circle covers the bounds, so the
  // circle's own edge is not yet the end colour.
  Canvas centred(100, 100, GetParam());
  Gradient(white, black).drawInPath(circle, Point{0, 0});
  EXPECT_NEAR(brightness(centred.at(30, 50)), brightness(centred.at(70, 50)), 12);
  EXPECT_NEAR(brightness(centred.at(50, 30)), brightness(centred.at(50, 70)), 12);
  EXPECT_TRUE(near(centred.at(50, 1), white.blended(49.0 / (50 * std::sqrt(2.0)), black), 12))
      << centred.at(50, 1);
}

INSTANTIATE_TEST_SUITE_P(Scales, GradientDrawing, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace appkit::test
