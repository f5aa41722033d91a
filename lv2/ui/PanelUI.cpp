// The UI instance: the panel built on its LV2 instance, the embedded or top-level window, the host's idle
// turn, show and hide, and the sizes told to and asked by the host.
#include "PanelUI.h"

#include <Ports.h>
#include <URIs.h>

#include <PanelController.h>
#include <SorvantaPanel.h>

#include <AppKit/RunLoop.h>
#include <Product.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace oru::lv2 {

namespace {

// The channel count of the product's plug-in named uri.
std::optional<unsigned> channelsOf(std::string_view uri) {
  for (unsigned e = 0; e < kEditions.size(); ++e) {
    if (pluginURI(e) == uri) return kEditions[e].channels;
  }
  return std::nullopt;
}

}  // namespace

// Hears the window close: the close box, the host destroying the parent, or hide().
class PanelUI::Closing final : public appkit::WindowDelegate {
 public:
  explicit Closing(PanelUI& owner) : ui(owner) {}
  void windowWillClose(appkit::Window&) override { ui.windowClosed(); }

 private:
  PanelUI& ui;
};

std::unique_ptr<PanelUI> PanelUI::create(std::string_view pluginURI, const std::filesystem::path& bundle, UiHost host,
                                         const UiFeatures& features) {
  const std::optional<unsigned> channels = channelsOf(pluginURI);
  if (!channels || features.map == nullptr) return nullptr;
  const std::optional<UiURIDs> urids = mapUiURIDs(*features.map);
  if (!urids) return nullptr;

  // The host says where the bundle is; the first registration in the process is the one that counts.
  if (!bundle.empty()) ui::registerBundleFonts(bundle / "Resources");
  auto instance = std::make_unique<LV2PanelInstance>(host, *urids, *channels);
  LV2PanelInstance* const cache = instance.get();
  std::shared_ptr<ui::HostView> view = ui::HostView::makeView(std::move(instance), &ui::buildSorvantaPanel);
  if (!view) return nullptr;

  std::unique_ptr<PanelUI> made(new PanelUI(features));
  made->view = std::move(view);
  made->instance = cache;
  if (features.parent) {
    std::unique_ptr<appkit::Window> embedded =
        appkit::Window::makeEmbedded(*features.parent, made->view->frame().size, features.scaleFactor);
    if (!embedded) return nullptr;
    made->attachWindow(std::move(embedded));
    made->tellSize();
  }
  return made;
}

PanelUI::PanelUI(const UiFeatures& given) : features(given) {}

PanelUI::~PanelUI() {
  if (window) window->setContentView(nullptr);
  window.reset();
  instance = nullptr;
  view.reset();
  // The update check hands its result to the main queue, and the panel's code lives in this binary, which
  // the host may unload once the UI is gone: let go of it now. What others posted runs as well.
  oru_dispatch_drain_main_queue();
}

void PanelUI::attachWindow(std::unique_ptr<appkit::Window> made) {
  window = std::move(made);
  closing = std::make_shared<Closing>(*this);
  window->setDelegate(closing);
  window->setContentView(view);
}

std::uint64_t PanelUI::widget() const noexcept {
  return window && window->isEmbedded() ? window->nativeHandle() : 0;
}

void PanelUI::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept {
  // A learn block comes some runs after the LEARN display asked for it; the display then draws it at once,
  // and asks again, whether or not the meters move.
  if (instance && instance->portEvent(port, size, format, buffer)) view->setNeedsDisplay();
}

int PanelUI::idle() {
  appkit::RunLoop::main().runOnce(0);
  tellSize();
  return closed ? 1 : 0;
}

int PanelUI::show() {
  if (!window) {
    std::unique_ptr<appkit::Window> made =
        appkit::Window::make(view->frame().size, contract::kProduct.name, features.scaleFactor);
    if (!made) return 1;
    attachWindow(std::move(made));
  }
  if (window->contentView() == nullptr) window->setContentView(view);
  window->show();
  if (!window->isVisible()) return 1;  // an embedded window whose parent is gone
  closed = false;
  return 0;
}

int PanelUI::hide() {
  if (!window) return 0;
  hiding = true;
  window->close();
  hiding = false;
  return 0;
}

// A hidden panel does not poll: the view leaves the window (its timer stops and the zoom window closes)
// until show() puts it back.
void PanelUI::windowClosed() {
  if (window) window->setContentView(nullptr);
  if (!hiding) closed = true;
}

void PanelUI::tellSize() {
  if (!window || !window->isEmbedded() || features.resize == nullptr) return;
  const appkit::Size pixels = window->pixelSize();
  if (pixels == toldSize) return;
  toldSize = pixels;
  features.resize->ui_resize(features.resize->handle, static_cast<int>(pixels.width), static_cast<int>(pixels.height));
}

int PanelUI::requestSize(int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  ui::PanelController& pc = *view->controller();
  const double backing = window ? window->backingScale() : features.scaleFactor;
  pc.resizeTo(std::min(width / (backing * pc.width), height / (backing * pc.shownHeight())));
  return 0;
}

}  // namespace oru::lv2
