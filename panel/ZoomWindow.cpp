// The LEARN zoom window: the zoom view and its delegate, and opening, raising and closing the one window
// of the process.
#include "ZoomWindow.h"

#include "PanelShared.h"

#include <DrawHelpers.h>

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Drawing.h>
#include <AppKit/Gradient.h>
#include <AppKit/GraphicsContext.h>
#include <AppKit/Screen.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace oru::ui::sorvanta {

namespace {

constexpr double Lx = kLcd.origin.x, Ly = kLcd.origin.y, Lw = kLcd.size.width, Lh = kLcd.size.height;
constexpr double kRedrawSeconds = 1.0 / 30;
constexpr double kMargin = 12;                         // round the glass in the window, points
constexpr appkit::Rect kNoScreen{{0, 0}, {1440, 900}};  // the screen assumed when none is known
constexpr appkit::Size kMinSize{500, 300};
constexpr const char* kTitle = "SORVANTA  LEARN";

// The one zoom window of the process and its delegate (which owns the view).
std::unique_ptr<appkit::Panel> gZoomWin;
std::shared_ptr<ZoomDelegate> gZoomDel;

void fillBackground(const appkit::Rect& bounds) {
  appkit::Color::sRGB(0.12, 0.13, 0.14).setFill();
  appkit::fillRect(bounds);
}

// The LCD glass of the panel, without its outer shadow and rims: the palette gradient and the inner shade.
void drawGlass(const Palette& palette) {
  appkit::Gradient(rgb(palette.LCD0), rgb(palette.LCD1)).drawInPath(appkit::BezierPath::roundedRect(kLcd, 7, 7), -90);
  constexpr double kShade[] = {0.18, 0.15, 0.12, 0.09, 0.06};
  for (int j = 0; j < 5; ++j) {
    appkit::BezierPath ring = appkit::BezierPath::roundedRect(appkit::insetRect(kLcd, j, j), 7 - j, 7 - j);
    ring.setLineWidth(2);
    appkit::Color::black().withAlpha(kShade[j]).setStroke();
    ring.stroke();
  }
}

// From here on drawing is in panel points, with kLcd fitted into bounds less the margin and centred.
// False when there is no room.
bool fitLcd(appkit::GraphicsContext& context, const appkit::Rect& bounds) {
  const appkit::Rect r = appkit::insetRect(bounds, kMargin, kMargin);
  const double k = std::min(r.size.height / Lh, r.size.width / Lw);
  if (!(k > 0)) return false;
  context.translate(r.midX() - Lw * k / 2, r.midY() - Lh * k / 2);
  context.scale(k, k);
  context.translate(-Lx, -Ly);
  return true;
}

int cachePixels(double points, double backingScale) {
  constexpr double kMaxPixels = 32767;  // the drawing surface's limit
  const double pixels = std::ceil(points * backingScale);
  return std::isfinite(pixels) ? static_cast<int>(std::clamp(pixels, 0.0, kMaxPixels)) : 0;
}

}  // namespace

void ZoomView::start() {
  timer = appkit::Timer::repeating(kRedrawSeconds, [weak = weak_from_this()] {
    if (const std::shared_ptr<appkit::View> self = weak.lock()) self->setNeedsDisplay(true);
  });
}

void ZoomView::stop() {
  if (timer) timer->invalidate();
  timer.reset();
  pc = nullptr;
}

void ZoomView::renderGlass(appkit::Size size, double backingScale, const Palette& palette) {
  glass = std::make_unique<appkit::Bitmap>(cachePixels(size.width, backingScale),
                                           cachePixels(size.height, backingScale));
  glass->setSize({glass->pixelsWide() / backingScale, glass->pixelsHigh() / backingScale});
  glassSize = size;
  glassBacking = backingScale;
  glassTop = palette.LCD0;
  glassBottom = palette.LCD1;
  const std::unique_ptr<appkit::GraphicsContext> context = glass->makeContext();
  const appkit::CurrentContextScope current(context.get());
  fillBackground(appkit::Rect{{0, 0}, size});
  if (fitLcd(*context, appkit::Rect{{0, 0}, size})) drawGlass(palette);
}

void ZoomView::drawRect(const appkit::Rect&) {
  appkit::GraphicsContext* context = appkit::GraphicsContext::current();
  const appkit::Rect b = bounds();
  if (!context || !pc) {
    fillBackground(b);
    return;
  }
  const double backing = context->backingScale() > 0 ? context->backingScale() : 1;
  // The glass of the panel shown, in its palette.
  const Palette& palette = panelState(*pc).palette;
  if (!glass || glassSize != b.size || glassBacking != backing || glassTop != palette.LCD0 ||
      glassBottom != palette.LCD1) {
    renderGlass(b.size, backing, palette);
  }
  glass->drawInRect(appkit::Rect{{0, 0}, glass->size()});

  appkit::GraphicsStateScope state;
  if (fitLcd(*context, b)) drawLearn(*pc, true);
}

void ZoomDelegate::windowWillClose(appkit::Window&) {
  if (view) view->stop();
}

void openZoomWindow(PanelController& pc) {
  if (gZoomWin && gZoomWin->isVisible()) {
    gZoomWin->show();
    return;
  }
  const std::optional<appkit::Screen> screen = appkit::mainScreen();
  const appkit::Rect visible = screen ? screen->visibleFrame : kNoScreen;
  const double w = std::min(0.85 * visible.size.height * Lw / Lh, 0.85 * visible.size.width);
  const double h = Lh * w / Lw + 24;

  // The panel's own window, when it is in one: the zoom window floats above it at its backing scale.
  const std::shared_ptr<appkit::View> panelView = pc.view.lock();
  const appkit::Window* owner = panelView ? panelView->window() : nullptr;
  std::unique_ptr<appkit::Panel> window =
      appkit::Panel::make({w, h}, kTitle, owner, owner ? owner->backingScale() : 0);
  if (!window) return;  // no display
  gZoomWin = std::move(window);
  gZoomWin->setContentAspectRatio({Lw + 24, Lh + 24});
  gZoomWin->setContentMinSize(kMinSize);

  auto view = std::make_shared<ZoomView>(appkit::makeRect(0, 0, w, h));
  view->pc = &pc;
  gZoomWin->setContentView(view);

  gZoomDel = std::make_shared<ZoomDelegate>();
  gZoomDel->view = view;
  gZoomWin->setDelegate(gZoomDel);

  view->start();
  gZoomWin->center();
  gZoomWin->show();
}

void closeZoomWindow() {
  if (!gZoomWin) return;
  gZoomWin->close();
  gZoomWin.reset();
  gZoomDel.reset();
}

namespace detail {

appkit::Panel* zoomWindow() noexcept { return gZoomWin.get(); }
ZoomDelegate* zoomDelegate() noexcept { return gZoomDel.get(); }

}  // namespace detail

}  // namespace oru::ui::sorvanta
