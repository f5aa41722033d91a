// The zoom view without a window: the LCD glass fitted into the bounds less a 12-point margin and
// centred, following the view's size and the palette; only the background once stopped; and no zoom
// window where there is no display.
#include "DisplayFixture.h"

#include <ZoomWindow.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace display_test {
namespace {

constexpr int32_t kBackground = 0x1f2124;  // sRGB (0.12, 0.13, 0.14)

using ZoomViewTest = DisplayTest;

TEST_P(ZoomViewTest, GlassIsFittedInsideTheMarginAndCentred) {
  // 800 x 460: the width limits the scale, to 776 / 412; the glass is 406.8 high, centred in height.
  struct Probe {
    double x, y;
    bool glass;
  };
  const double glassTop = (460 - Lh * 776 / Lw) / 2;
  const std::vector<Probe> probes{{6, 230, false},
                                  {20, 230, true},
                                  {794, 230, false},
                                  {780, 230, true},
                                  {400, glassTop - 4, false},
                                  {400, glassTop + 10, true},
                                  {400, 460 - glassTop + 4, false}};
  sorvanta::ZoomView view(appkit::makeRect(0, 0, 800, 460));
  view.pc = pc.get();
  Canvas canvas(800, 460, GetParam());
  view.drawRect(view.bounds());
  for (const Probe& p : probes) {
    const Pixel pixel = canvas.at(p.x, p.y);
    if (p.glass) {
      // Between LCD0 and LCD1, a little darker near the rim.
      EXPECT_TRUE(pixel.alpha == 255 && pixel.blue > 190 && pixel.red < 200 && pixel.red > 110) << p.x << ", " << p.y
                                                                                                  << ": " << pixel;
    } else {
      EXPECT_TRUE(looksLike(pixel, kBackground, 255, 2)) << p.x << ", " << p.y << ": " << pixel;
    }
  }
}

TEST_P(ZoomViewTest, GlassFollowsTheViewsSizeAndThePalette) {
  sorvanta::ZoomView view(appkit::makeRect(0, 0, 800, 460));
  view.pc = pc.get();
  const auto draw = [&] {
    auto canvas = std::make_unique<Canvas>(view.bounds().size.width, 460, GetParam());
    view.drawRect(view.bounds());
    return canvas;
  };
  const auto blueGlass = [](const Pixel& p) { return p.alpha == 255 && p.blue > p.red + 40; };
  EXPECT_TRUE(blueGlass(draw()->at(50, 230)));

  // 1000 x 460: now the height limits the scale, to 436 / 216; the glass spans 84.2 .. 915.8.
  view.setFrameSize({1000, 460});
  auto canvas = draw();
  EXPECT_TRUE(looksLike(canvas->at(50, 230), kBackground, 255, 2)) << canvas->at(50, 230);
  EXPECT_TRUE(blueGlass(canvas->at(900, 230))) << canvas->at(900, 230);

  sorvanta::applyTheme(*pc, 0);  // AMBER
  canvas = draw();
  const Pixel amber = canvas->at(900, 230);
  EXPECT_TRUE(amber.alpha == 255 && amber.red > amber.blue + 40) << amber;
}

TEST_P(ZoomViewTest, StoppedViewDrawsOnlyTheBackground) {
  sorvanta::ZoomView view(appkit::makeRect(0, 0, 800, 460));
  view.pc = pc.get();
  view.stop();
  EXPECT_EQ(view.pc, nullptr);
  Canvas canvas(800, 460, GetParam());
  view.drawRect(view.bounds());
  EXPECT_TRUE(looksLike(canvas.at(400, 230), kBackground, 255, 2)) << canvas.at(400, 230);
}

TEST_P(ZoomViewTest, WithoutADisplayOpeningTheZoomWindowDoesNothing) {
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
  unsetenv("DISPLAY");
  sorvanta::openZoomWindow(*pc);
  EXPECT_EQ(sorvanta::detail::zoomWindow(), nullptr);
  EXPECT_EQ(sorvanta::detail::zoomDelegate(), nullptr);
  sorvanta::closeZoomWindow();  // nothing to close
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(BackingScales, ZoomViewTest, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace display_test
