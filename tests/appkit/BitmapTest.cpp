/*
 * Draws into bitmaps through a graphics context made current for a scope, then reads single pixels
 * back, either from that bitmap or from a canvas it was drawn onto with drawInRect. A bitmap has a
 * pixel count and a separate size in points, and the ratio of the two is the scale its context
 * draws at. twoTone supplies the source image for two of the parameterised tests and for the PNG
 * test.
 */
#include "DrawingCanvas.h"
#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace appkit::test {
namespace {

const Color kRed = Color::rgb(0xff0000);
const Color kBlue = Color::rgb(0x0000ff);

// A 10 × 10 point bitmap at the given scale: red top half, blue bottom half.
Bitmap twoTone(double scale) {
  // At scale 2 the image has 20 × 20 pixels for its 10 × 10 points, so the red fill of 5 points
  // covers pixel rows 0 to 9.
  Bitmap image(static_cast<int>(10 * scale), static_cast<int>(10 * scale));
  image.setSize({10, 10});
  auto context = image.makeContext();
  // Declared after the context, so it is destroyed first, while the context it points to still
  // exists.
  CurrentContextScope scope(context.get());
  kRed.setFill();
  fillRect(makeRect(0, 0, 10, 5));
  kBlue.setFill();
  fillRect(makeRect(0, 5, 10, 5));
  return image;
}

TEST(Bitmap, ContextDrawsInPointsOfTheBitmapsSize) {
  // Until setSize is called, the size in points equals the pixel count; halving it below makes the
  // scale 200 / 100 = 2.
  Bitmap image(200, 100);
  EXPECT_EQ(image.size(), (Size{200, 100}));
  image.setSize({100, 50});
  auto context = image.makeContext();
  EXPECT_EQ(context->backingScale(), 2);
  {
    CurrentContextScope scope(context.get());
    // No colour is set first, so the checks also rely on a new context filling opaquely. At scale
    // 2 the first rectangle covers pixels 0 to 19 on both axes, the second x 190 to 199 and y 90
    // to 99.
    fillRect(makeRect(0, 0, 10, 10));
    fillRect(makeRect(95, 45, 5, 5));
  }
  EXPECT_EQ(image.pixelAt(19, 19).alpha, 255);
  EXPECT_EQ(image.pixelAt(20, 20).alpha, 0);
  EXPECT_EQ(image.pixelAt(199, 99).alpha, 255);  // the bottom right: y grows downwards
  EXPECT_EQ(image.pixelAt(0, 99).alpha, 0);
}

TEST(Bitmap, PixelsReadBackUnpremultiplied) {
  Bitmap image(4, 4);
  {
    auto context = image.makeContext();
    CurrentContextScope scope(context.get());
    Color::rgb(0x336699, 0.5).setFill();
    fillRect(makeRect(0, 0, 4, 4));
  }
  // Premultiplied by the half alpha, 0x33 (51) would read as about 26, far outside the tolerance.
  // An alpha of 0.5 is 127.5 in bytes, so 127 and 128 both pass.
  const auto p = image.pixelAt(1, 1);
  EXPECT_NEAR(p.red, 0x33, 2);
  EXPECT_NEAR(p.green, 0x66, 2);
  EXPECT_NEAR(p.blue, 0x99, 2);
  EXPECT_NEAR(p.alpha, 128, 1);
  // One step beyond each of the four edges reads as transparent.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 4}}) EXPECT_EQ(image.pixelAt(x, y).alpha, 0);
}

class BitmapDrawing : public ScaledDrawing {};

TEST_P(BitmapDrawing, TopOfTheBitmapLandsAtTheTopOfTheRectangle) {
  for (double sourceScale : {1.0, 2.0}) {
    const Bitmap image = twoTone(sourceScale);
    Canvas canvas(100, 100, GetParam());
    // Each image point becomes 4 canvas points: red fills y 20 to 40 and blue y 40 to 60, whatever
    // the source's pixel count.
    image.drawInRect(makeRect(20, 20, 40, 40));
    EXPECT_TRUE(near(canvas.at(40, 25), kRed)) << sourceScale;
    EXPECT_TRUE(near(canvas.at(40, 55), kBlue)) << sourceScale;
    EXPECT_TRUE(blank(canvas.at(40, 65))) << sourceScale;
    EXPECT_TRUE(blank(canvas.at(15, 25))) << sourceScale;
  }
}

TEST_P(BitmapDrawing, FromRectanglePicksAPartAndFractionFadesIt) {
  const Bitmap image = twoTone(2);
  Canvas canvas(100, 100, GetParam());
  // The source rectangle is in the image's points, not its pixels: y 5 to 10 is pixel rows 10 to
  // 19 here. If it were ignored, the probe at y 2 would be red.
  image.drawInRect(makeRect(0, 0, 50, 50), makeRect(0, 5, 10, 5));  // the blue half, stretched
  EXPECT_TRUE(near(canvas.at(25, 2), kBlue));
  EXPECT_TRUE(near(canvas.at(25, 48), kBlue));
  // An empty source rectangle means the whole image, so a quarter of the way down is still red.
  image.drawInRect(makeRect(60, 0, 40, 40), Rect{}, 0.5);
  EXPECT_TRUE(near(canvas.at(80, 10), kRed.withAlpha(0.5), 3)) << canvas.at(80, 10);
  image.drawInRect(makeRect(60, 50, 40, 40), Rect{}, 0);
  EXPECT_TRUE(blank(canvas.at(80, 60)));
}

TEST_P(BitmapDrawing, CopyAtTheSameScaleIsExact) {
  // The cached static layer is drawn back at its own resolution: no blurring of edges.
  const double scale = GetParam();
  Bitmap layer(static_cast<int>(30 * scale), static_cast<int>(30 * scale));
  layer.setSize({30, 30});
  {
    auto context = layer.makeContext();
    CurrentContextScope scope(context.get());
    kRed.setFill();
    fillRect(makeRect(10, 10, 10, 10));
  }
  Canvas canvas(30, 30, scale);
  layer.drawInRect(makeRect(0, 0, 30, 30));
  for (int y = 0; y < canvas.bitmap.pixelsHigh(); ++y) {
    for (int x = 0; x < canvas.bitmap.pixelsWide(); ++x) {
      const auto a = layer.pixelAt(x, y);
      const auto b = canvas.bitmap.pixelAt(x, y);
      // ASSERT ends the test at the first differing pixel instead of reporting up to 3600 of them
      // at scale 2.
      ASSERT_EQ(a.alpha, b.alpha) << x << ", " << y;
      ASSERT_EQ(a.red, b.red) << x << ", " << y;
    }
  }
}

// Every BitmapDrawing test runs once per value, which GetParam returns as the canvas scale.
INSTANTIATE_TEST_SUITE_P(Scales, BitmapDrawing, ::testing::Values(1.0, 2.0));

TEST(Bitmap, WritesPngAndNeverLeavesAPartialFile) {
  const oru::test::TempFolder folder("appkit-bitmap");
  const Bitmap image = twoTone(2);
  const auto file = folder / "snapshot.png";
  ASSERT_TRUE(image.writePNG(file));
  std::ifstream in(file, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  // The hex escape ends at P, which is no hex digit, so the literal is exactly the eight signature
  // bytes.
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Counts the folder's entries: a temporary file left beside the snapshot would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
            1);

  EXPECT_FALSE(image.writePNG(folder / "missing" / "snapshot.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_FALSE(Bitmap(0, 0).writePNG(folder / "empty.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.png"));
}

TEST(Bitmap, UnusableSizesGiveAnEmptyBitmapThatStillDraws) {
  // Negative, zero and oversized (ten billion pixels) requests end alike: no pixels, yet a
  // non-null context, so callers can draw without a special case.
  for (auto [w, h] : {std::pair{-5, 10}, {0, 0}, {100000, 100000}}) {
    Bitmap image(w, h);
    auto context = image.makeContext();
    ASSERT_NE(context, nullptr);
    CurrentContextScope scope(context.get());
    fillRect(makeRect(0, 0, 10, 10));
    EXPECT_EQ(image.pixelAt(0, 0).alpha, 0);
    Canvas canvas(10, 10, 1);
    image.drawInRect(makeRect(0, 0, 10, 10));
    EXPECT_TRUE(blank(canvas.at(5, 5)));
  }
  EXPECT_EQ(Bitmap(100000, 100000).pixelsWide(), 0);
}

}  // namespace
}  // namespace appkit::test
