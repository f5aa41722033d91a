/*
 * Checks how a graphics context becomes current, how its saved state comes back, and how it treats
 * a cairo context it only wraps. The drawing calls take no context argument: they act on the
 * calling thread's current one, which a CurrentContextScope sets and puts back. Most checks draw a
 * shape under some state, then read single pixels to see which state was in force.
 */
#include "DrawingCanvas.h"

#include <AppKit/CairoBridge.h>

#include <thread>

namespace appkit::test {
namespace {

TEST(GraphicsContext, CurrentContextBelongsToOneThread) {
  Bitmap image(10, 10);
  auto context = image.makeContext();
  {
    CurrentContextScope scope(context.get());
    EXPECT_EQ(GraphicsContext::current(), context.get());
    // Starts out non-null, so the null check below passes only if the other thread really ran and
    // found no context of its own.
    GraphicsContext* seenElsewhere = context.get();
    std::thread([&] { seenElsewhere = GraphicsContext::current(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    {
      Bitmap other(10, 10);
      auto inner = other.makeContext();
      // Locals are destroyed in reverse order, so the scope puts the outer context back before the
      // inner context and its bitmap go away.
      CurrentContextScope nested(inner.get());
      EXPECT_EQ(GraphicsContext::current(), inner.get());
    }
    EXPECT_EQ(GraphicsContext::current(), context.get());
  }
  EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContext, RestoreBringsBackColoursAndTransform) {
  Canvas canvas(100, 20, 1);
  Color::rgb(0xff0000).setFill();
  canvas.context->saveGraphicsState();
  Color::rgb(0x0000ff).setFill();
  // The same rectangle is filled twice. Under this translation it lands at x 50 to 60 in blue;
  // after the restore it lands at x 0 to 10 in red.
  canvas.context->translate(50, 0);
  fillRect(makeRect(0, 0, 10, 10));
  canvas.context->restoreGraphicsState();
  fillRect(makeRect(0, 0, 10, 10));
  EXPECT_TRUE(near(canvas.at(5, 5), Color::rgb(0xff0000)));
  EXPECT_TRUE(near(canvas.at(55, 5), Color::rgb(0x0000ff)));
  EXPECT_EQ(canvas.context->fillColor(), Color::rgb(0xff0000));
  // A restore without a save changes nothing.
  canvas.context->restoreGraphicsState();
  fillRect(makeRect(20, 0, 10, 10));
  EXPECT_TRUE(near(canvas.at(25, 5), Color::rgb(0xff0000)));
}

TEST(GraphicsContext, DegenerateSpaceDrawsNothingUntilRestored) {
  // A zero factor, a NaN, and two factors that are not zero but whose product, 1e-600, underflows
  // to zero in a double. A check for zero factors alone would miss the last pair.
  for (auto [sx, sy] : {std::pair{0.0, 1.0}, {1.0, std::nan("")}, {1e-300, 1e-300}}) {
    Canvas canvas(20, 20, 2);
    canvas.context->saveGraphicsState();
    canvas.context->scale(sx, sy);
    canvas.context->translate(1, 1);
    fillRect(makeRect(0, 0, 20, 20));
    drawAtPoint("x", {0, 0}, {});
    EXPECT_TRUE(blank(canvas.at(10, 10)));
    canvas.context->restoreGraphicsState();
    fillRect(makeRect(0, 0, 20, 20));
    // Same pixel as the blank check above, so the state before the scale must be usable again.
    EXPECT_TRUE(painted(canvas.at(10, 10))) << sx << ", " << sy;
  }
}

TEST(GraphicsContext, DrawingWithoutACurrentContextDoesNothing) {
  // With a context left current by something else, the calls below would draw into it and the test
  // would prove nothing.
  ASSERT_EQ(GraphicsContext::current(), nullptr);
  Color::white().setFill();
  Shadow{}.set();
  fillRect(makeRect(0, 0, 10, 10));
  rectClip(makeRect(0, 0, 10, 10));
  BezierPath::oval(makeRect(0, 0, 10, 10)).stroke();
  Gradient(Color::white(), Color::black()).drawInRect(makeRect(0, 0, 10, 10), 0);
  drawAtPoint("text", {0, 0}, {});
  Bitmap(4, 4).drawInRect(makeRect(0, 0, 4, 4));
  // There is no canvas to inspect; getting here without a crash is the result.
  SUCCEED();
}

TEST(GraphicsContext, WrappedCairoContextIsHandedBackAsItWasGiven) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  cairo_matrix_t before;
  cairo_get_matrix(cr, &before);
  {
    auto context = makeGraphicsContext(cr, 2);
    EXPECT_EQ(cairoContext(*context), cr);
    EXPECT_EQ(context->backingScale(), 2);
    CurrentContextScope scope(context.get());
    // Neither this save nor the one below is matched by a restore, so the end of the context's
    // life must undo both, with the translation, scales and clip made under them.
    context->saveGraphicsState();
    context->translate(5, 5);
    rectClip(makeRect(0, 0, 5, 5));
    context->saveGraphicsState();  // left open on purpose
    context->scale(3, 3);
    fillRect(makeRect(0, 0, 1, 1));
  }
  cairo_matrix_t after;
  cairo_get_matrix(cr, &after);
  EXPECT_EQ(after.xx, before.xx);
  EXPECT_EQ(after.x0, before.x0);
  double x0, y0, x1, y1;
  // The 40 pixel surface is 20 units wide under the scale of 2. A clip left behind from above
  // would give 5.
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x1 - x0, 20);  // the whole surface again, in its scaled user space
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  // Drawn at the wrapped context's points: (5, 5) to (8, 8) as points, twice that in pixels.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Byte 3 of an ARGB32 pixel is its alpha on a little-endian machine. The square covers pixels 10
  // to 15, so 11 is inside and 9 outside.
  EXPECT_EQ(data[11 * stride + 11 * 4 + 3], 255);
  EXPECT_EQ(data[9 * stride + 9 * 4 + 3], 0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_EQ(makeGraphicsContext(nullptr, 1), nullptr);
}

}  // namespace
}  // namespace appkit::test
