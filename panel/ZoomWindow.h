// The LEARN zoom window: a floating utility panel that shows the LEARN display enlarged and redraws it
// 30 times a second. One per process, opened over the panel whose ZOOM made it (openZoomWindow, declared
// in PanelShared.h), whose learn copy and palette it draws. Main thread only.
#pragma once

#include "PanelState.h"

#include <PanelController.h>

#include <AppKit/Bitmap.h>
#include <AppKit/Geometry.h>
#include <AppKit/Panel.h>
#include <AppKit/Timer.h>
#include <AppKit/View.h>
#include <AppKit/Window.h>

#include <cstdint>
#include <memory>

namespace oru::ui::sorvanta {

// The zoom window's content: the LCD glass and drawLearn of pc's panel, scaled to fit the bounds less a
// 12-point margin and centred.
class SORVANTA_ViewFactory_20261111230853_ZoomView final : public appkit::View {
 public:
  using appkit::View::View;

  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return true; }

  // Starts the redraw timer (1/30 s, main run loop); the timer holds the view weakly.
  void start();
  // Stops the timer and forgets pc, so that the view never reaches a controller that is gone.
  void stop();
  void drawRect(const appkit::Rect& dirty) override;

  PanelController* pc = nullptr;         // the panel shown; not owned; null once stopped
  std::unique_ptr<appkit::Timer> timer;  // while started

 private:
  void renderGlass(appkit::Size size, double backingScale, const Palette& palette);

  // The background and the glass, which change only with the size, the backing scale and the palette,
  // rendered once at device resolution: at this size filling them costs more than the display itself.
  std::unique_ptr<appkit::Bitmap> glass;
  appkit::Size glassSize;
  double glassBacking = 0;
  int32_t glassTop = -1, glassBottom = -1;  // LCD0 and LCD1 it was rendered with
};

// The zoom window's delegate: owns the view and stops it when the window closes.
class SORVANTA_ViewFactory_20261111230853_ZoomDelegate final : public appkit::WindowDelegate {
 public:
  void windowWillClose(appkit::Window& window) override;

  std::shared_ptr<SORVANTA_ViewFactory_20261111230853_ZoomView> view;
};

using ZoomView = SORVANTA_ViewFactory_20261111230853_ZoomView;
using ZoomDelegate = SORVANTA_ViewFactory_20261111230853_ZoomDelegate;

namespace detail {

// The process's zoom window and its delegate (null until the first ZOOM and after closeZoomWindow); for
// tests. Owned by this file.
appkit::Panel* zoomWindow() noexcept;
ZoomDelegate* zoomDelegate() noexcept;

}  // namespace detail

}  // namespace oru::ui::sorvanta
