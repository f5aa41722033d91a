/*
 * Checks where shadows fall, how they fade, and what ends or limits them. The tests set a shadow
 * on the current context, draw a shape and probe pixels on the shape, in its shadow and where no
 * shadow may be. Probes use points with y down, while shadow offsets have y up, so a negative
 * height moves a shadow to larger y. Every drawing test runs at scales 1 and 2 with the same
 * coordinates.
 */
#include "DrawingCanvas.h"

namespace appkit::test {
namespace {

// Unlike the shape colours used here, so a blue pixel can only come from a shadow.
const Color kShadowBlue = Color::rgb(0x0000ff);
const Color kRed = Color::rgb(0xff0000);

class ShadowDrawing : public ScaledDrawing {};

// Without blur the shadow has sharp edges and its full colour, so a probe can compare colours
// directly.
Shadow hardShadow(double dx, double dy) { return Shadow{{dx, dy}, 0, kShadowBlue}; }

TEST_P(ShadowDrawing, OffsetIsInBaseSpaceWithYUp) {
  struct Case {
    Size offset;
    // For the offset (0, -10) the square's y range 40 to 60 gives a shadow from 50 to 70: y 65 is
    // in the shadow only, and y 35 is outside both.
    Point inShadow, notInShadow;
  };
  // A red square (40, 40, 20, 20); the shadow moves by the offset as seen, y up.
  const Case cases[] = {{{0, -10}, {50, 65}, {50, 35}},
                        {{0, 10}, {50, 35}, {50, 65}},
                        {{10, 0}, {65, 50}, {35, 50}},
                        {{-10, 0}, {35, 50}, {65, 50}}};
  for (const Case& c : cases) {
    Canvas canvas(100, 100, GetParam());
    hardShadow(c.offset.width, c.offset.height).set();
    Color::rgb(0xff0000).setFill();
    fillRect(makeRect(40, 40, 20, 20));
    EXPECT_TRUE(near(canvas.at(c.inShadow), kShadowBlue)) << c.offset.width << ", " << c.offset.height;
    EXPECT_TRUE(blank(canvas.at(c.notInShadow))) << c.offset.width << ", " << c.offset.height;
    EXPECT_TRUE(near(canvas.at(50, 50), kRed));  // the shape covers its own shadow
  }
}

TEST_P(ShadowDrawing, LaterTranslateAndScaleLeaveTheOffsetAlone) {
  Canvas canvas(100, 100, GetParam());
  canvas.context->translate(10, 10);
  canvas.context->scale(2, 2);
  hardShadow(0, -5).set();
  fillRect(makeRect(5, 5, 10, 10));  // covers (20, 20)-(40, 40) as seen
  // The shadow moves 5 down and ends at y 45, between the two probes. An offset doubled by the
  // scale would end it at y 50.
  EXPECT_TRUE(near(canvas.at(30, 43), kShadowBlue));
  EXPECT_TRUE(blank(canvas.at(30, 47)));  // a scaled offset would reach here
}

TEST_P(ShadowDrawing, LastsUntilTheStateIsRestored) {
  Canvas canvas(100, 100, GetParam());
  canvas.context->saveGraphicsState();
  hardShadow(0, -10).set();
  canvas.context->restoreGraphicsState();
  // The second half fills this same square again, so one probe serves both: a shadow from either
  // fill would mark y 65.
  fillRect(makeRect(40, 40, 20, 20));
  EXPECT_TRUE(blank(canvas.at(50, 65)));
  hardShadow(0, -10).set();
  Shadow::clear();
  fillRect(makeRect(40, 40, 20, 20));
  EXPECT_TRUE(blank(canvas.at(50, 65)));
}

TEST_P(ShadowDrawing, BlurFadesTheEdgeEvenly) {
  Canvas canvas(120, 120, GetParam());
  Shadow{{0, -30}, 8, Color::black()}.set();
  fillRect(makeRect(40, 20, 40, 40));  // the shadow's square is (40, 50)-(80, 90)
  // The shape ends at y 60, so this probe sees the shadow alone. It is 20 points from each edge of
  // the shadow, five standard deviations, where the blur takes almost nothing away.
  const int inside = canvas.at(60, 70).alpha;
  const int edge = canvas.at(60, 90).alpha;   // the geometric bottom edge: about half
  const int fadedOut = canvas.at(60, 104).alpha;  // 14 points out: 3.5 standard deviations
  EXPECT_GE(inside, 245);
  EXPECT_GT(edge, 80);
  EXPECT_LT(edge, 175);
  EXPECT_LE(fadedOut, 6);
  // The sides fade alike.
  EXPECT_NEAR(canvas.at(40, 70).alpha, canvas.at(80, 70).alpha, 30);
  EXPECT_NEAR(canvas.at(40, 70).alpha, edge, 40);
}

TEST_P(ShadowDrawing, StrokesGradientsTextAndBitmapsCastShadows) {
  const Shadow shadow = hardShadow(0, -12);
  // Each kind of drawing gets a fresh canvas. The shapes are less than 12 points high, so shape
  // and shadow do not overlap: the gradient covers y 10 to 20, its shadow 22 to 32, and the probes
  // are at 15 and 27.
  auto expectShadowBelow = [&](const char* what, auto draw, Point shapePoint) {
    Canvas canvas(100, 100, GetParam());
    shadow.set();
    draw();
    EXPECT_FALSE(near(canvas.at(shapePoint), kShadowBlue)) << what;
    EXPECT_TRUE(near(canvas.at(shapePoint.x, shapePoint.y + 12), kShadowBlue)) << what;
  };
  expectShadowBelow(
      "stroke",
      [] {
        BezierPath line;
        line.moveTo({10, 20});
        line.lineTo({90, 20});
        line.setLineWidth(6);
        line.stroke();
      },
      Point{50, 20});
  expectShadowBelow(
      "gradient", [] { Gradient(kRed, Color::white()).drawInRect(makeRect(20, 10, 60, 10), -90); }, Point{50, 15});
  expectShadowBelow(
      "bitmap",
      [] {
        Bitmap image(10, 10);
        {
          // The inner block ends the bitmap's scope, which makes the canvas current again before
          // the bitmap is drawn into it.
          auto context = image.makeContext();
          CurrentContextScope scope(context.get());
          Color::rgb(0xff0000).setFill();
          fillRect(makeRect(0, 0, 10, 10));
        }
        image.drawInRect(makeRect(30, 10, 40, 10));
      },
      Point{50, 15});

  // Text: the shadow repeats the glyphs 12 points lower.
  Canvas canvas(100, 100, GetParam());
  shadow.set();
  drawAtPoint("\u2588\u2588", {20, 10}, TextAttributes{Font::system(20), kRed});
  int shadowPixels = 0;
  // Counts samples instead of probing one point, since glyph positions depend on the font.
  // Half-point steps over 40 by 30 points give 4800 samples, and the red text itself does not
  // count.
  for (double y = 30; y < 60; y += 0.5) {
    for (double x = 20; x < 60; x += 0.5) shadowPixels += near(canvas.at(x, y), kShadowBlue, 40);
  }
  EXPECT_GT(shadowPixels, 100);
}

TEST_P(ShadowDrawing, ClipCutsTheShadowToo) {
  Canvas canvas(100, 100, GetParam());
  // The shadow spans y 40 to 60 and the clip ends at 50, so only its upper half may appear.
  rectClip(makeRect(0, 0, 100, 50));
  hardShadow(0, -20).set();
  fillRect(makeRect(40, 20, 20, 20));
  EXPECT_TRUE(near(canvas.at(50, 45), kShadowBlue));
  EXPECT_TRUE(blank(canvas.at(50, 55)));
}

TEST_P(ShadowDrawing, TranslucentShapesCastLighterShadows) {
  Canvas canvas(100, 100, GetParam());
  Shadow{{0, -30}, 0, Color::black()}.set();
  Color::rgb(0xff0000, 0.5).setFill();
  fillRect(makeRect(40, 10, 20, 20));
  // The shadow colour is opaque, so the half alpha must come from the shape: 0.5 * 255 is 127.5.
  EXPECT_NEAR(canvas.at(50, 50).alpha, 128, 3);
}

INSTANTIATE_TEST_SUITE_P(Scales, ShadowDrawing, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace appkit::test
