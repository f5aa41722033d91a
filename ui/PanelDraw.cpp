// The frame: the cached static layer, the dynamic drawing, the controls, the overlay and the grip, all in
// panel points scaled by the UI scale; and the static layer's cache, rendered at device resolution.
#include "PanelController.h"
#include "Theme.h"

#include <AppKit/Bitmap.h>
#include <AppKit/GraphicsContext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace oru::ui {

namespace {

// Larger caches than this cannot be drawn anyway (the surface's limit); it also keeps the sizes in int.
constexpr double kMaxCachePixels = 32767;

int cachePixels(double points, double pixelsPerPoint) {
  const double pixels = std::ceil(points * pixelsPerPoint);
  return std::isfinite(pixels) ? static_cast<int>(std::clamp(pixels, 0.0, kMaxCachePixels)) : 0;
}

// Puts the theme's knob style back after a control that drew with its own, also if drawing throws. The
// style is the one field a control replaces.
class KnobStyleRestore {
 public:
  explicit KnobStyleRestore(Theme& t) : theme(t), saved(t.knobStyle) {}
  ~KnobStyleRestore() { theme.knobStyle = saved; }
  KnobStyleRestore(const KnobStyleRestore&) = delete;
  KnobStyleRestore& operator=(const KnobStyleRestore&) = delete;

 private:
  Theme& theme;
  int32_t saved;
};

}  // namespace

void PanelController::draw() {
  appkit::GraphicsContext* context = appkit::GraphicsContext::current();
  if (!context) return;
  appkit::GraphicsStateScope state;
  context->scale(scale, scale);

  if (drawStatic) {
    if (!staticImage || staticScale != scale || staticBacking != backingScale || staticDrawerOpen != drawerOpen) {
      renderStatic();
    }
    staticImage->drawInRect(appkit::makeRect(0, 0, width, shownHeight()));
  }
  if (drawDynamic) drawDynamic(*this);

  for (const Control& c : controls) {
    if (c.inDrawer && !drawerOpen) continue;
    if (c.knobStyle >= 0) {
      KnobStyleRestore restore(theme);
      theme.knobStyle = c.knobStyle;
      drawControl(c);
    } else {
      drawControl(c);
    }
    if (isLocked(c)) drawLockShade(c);
  }

  if (drawOverlay) drawOverlay(*this);
  drawGrip();
}

void PanelController::renderStatic() {
  const double h = shownHeight();
  const double backing = backingScale > 0 && std::isfinite(backingScale) ? backingScale : 1.0;
  const double k = scale * backing;
  appkit::Bitmap image(cachePixels(width, k), cachePixels(h, k));

  // The cache's base space is view points at the backing scale, as the window's is, so that shadows
  // (measured in base space) look the same drawn into the cache as drawn straight into the view.
  image.setSize({image.pixelsWide() / backing, image.pixelsHigh() / backing});
  {
    const std::unique_ptr<appkit::GraphicsContext> context = image.makeContext();
    const appkit::CurrentContextScope current(context.get());
    context->scale(scale, scale);
    if (drawStatic) drawStatic(*this);
  }

  image.setSize({width, h});
  staticImage = std::make_unique<appkit::Bitmap>(std::move(image));
  staticScale = scale;
  staticBacking = backingScale;
  staticDrawerOpen = drawerOpen;
}

}  // namespace oru::ui
