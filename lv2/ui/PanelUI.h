// One instance of the LV2 UI: the product's panel on an LV2 instance (LV2PanelInstance.h), in a window of
// its own. With a parent window from the host the panel's window is embedded in it at once, and the host
// hears the window's pixel size through ui:resize now and after every change (grip, drawer); without one,
// nothing shows until show() opens a top-level window titled with the product's name.
//
// The host drives everything from its UI thread: idle is one non-blocking turn of the main run loop, which
// drains the main queue, handles the window's X events, fires the panel's poll timer and redraws. The UI
// makes no thread of its own, so the one thing that holds a turn is the preset menu, whose loop runs while
// the user has it open.
#pragma once

#include "LV2PanelInstance.h"
#include "UiFeatures.h"

#include <HostView.h>

#include <AppKit/Geometry.h>
#include <AppKit/Window.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace oru::lv2 {

class PanelUI {
 public:
  // The panel for the plug-in pluginURI names, its fonts from the bundle's Resources folder (an empty
  // path registers none). Null when the URI is no plug-in of the product, the features lack the URID map,
  // the map fails, no panel can be made, or there is a parent and no window can be embedded in it. May
  // throw std::bad_alloc.
  static std::unique_ptr<PanelUI> create(std::string_view pluginURI, const std::filesystem::path& bundle,
                                         UiHost host, const UiFeatures& features);
  // The view leaves its window (its timer stops, the zoom window closes), window and panel go, and the
  // main queue is drained so that nothing posted for this code outlives it.
  ~PanelUI();
  PanelUI(const PanelUI&) = delete;
  PanelUI& operator=(const PanelUI&) = delete;

  // The embedded window's X ID; 0 without a parent.
  std::uint64_t widget() const noexcept;

  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept;
  // One turn of the main run loop, then the host hears of a new size. 1 once the user closed the
  // top-level window (or the host destroyed the parent), until show() again; else 0.
  int idle();
  // Shows the window, making the top-level one on first use; 0 on success.
  int show();
  // Hides the window; 0.
  int hide();
  // The host asks for a size in pixels: the panel takes the largest UI scale (within the grip's limits)
  // at which it fits, without storing it as the user's. 0 on success, non-zero for an unusable size.
  int requestSize(int width, int height);

 private:
  class Closing;
  explicit PanelUI(const UiFeatures& features);
  void attachWindow(std::unique_ptr<appkit::Window> made);
  void windowClosed();
  void tellSize();

  const UiFeatures features;
  std::shared_ptr<ui::HostView> view;
  LV2PanelInstance* instance = nullptr;  // owned by the view's controller
  std::unique_ptr<appkit::Window> window;
  std::shared_ptr<Closing> closing;      // the window's delegate
  appkit::Size toldSize;                 // the pixel size the host last heard
  bool hiding = false;                   // hide() is closing the window, the user is not
  bool closed = false;
};

}  // namespace oru::lv2
