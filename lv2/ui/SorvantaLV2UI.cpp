// The product's LV2 UI: one descriptor for both plug-ins (the instance learns its plug-in from the URI it is
// made for), an X11 UI that embeds the panel in the host's window or opens its own through the show
// interface. Every entry is a small trampoline that checks the handle; nothing throws across it. The binary
// exports lv2ui_descriptor alone.
#include "PanelUI.h"
#include "UiFeatures.h"

#include <URIs.h>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

using oru::lv2::PanelUI;

PanelUI* uiOf(LV2UI_Handle handle) noexcept { return static_cast<PanelUI*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginURI, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  try {
    if (pluginURI == nullptr || write == nullptr) return nullptr;
    const oru::lv2::UiFeatures offered = oru::lv2::uiFeaturesFrom(features);
    // Without idle calls nothing would ever be drawn.
    if (!offered.idleInterface) return nullptr;
    const oru::lv2::UiHost host{write, controller, offered.touch};
    std::unique_ptr<PanelUI> ui =
        PanelUI::create(pluginURI, bundlePath != nullptr ? std::filesystem::path(bundlePath) : std::filesystem::path(),
                        host, offered);
    if (!ui) return nullptr;
    if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(ui->widget()));
    return ui.release();
  } catch (...) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) {
  try {
    delete uiOf(handle);
  } catch (...) {
    // Nothing the host could do about it.
  }
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (PanelUI* ui = uiOf(handle)) ui->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
  try {
    if (PanelUI* ui = uiOf(handle)) return ui->idle();
  } catch (...) {
    // A turn that failed (out of memory) is not a close: the next turn tries again.
  }
  return 0;
}

int show(LV2UI_Handle handle) {
  try {
    if (PanelUI* ui = uiOf(handle)) return ui->show();
  } catch (...) {
  }
  return 1;
}

int hide(LV2UI_Handle handle) {
  try {
    if (PanelUI* ui = uiOf(handle)) return ui->hide();
  } catch (...) {
  }
  return 1;
}

// As extension data the handle is the UI's own.
int requestSize(LV2UI_Feature_Handle handle, int width, int height) {
  try {
    if (PanelUI* ui = uiOf(handle)) return ui->requestSize(width, height);
  } catch (...) {
  }
  return 1;
}

const LV2UI_Idle_Interface kIdle{&idle};
const LV2UI_Show_Interface kShow{&show, &hide};
const LV2UI_Resize kResize{nullptr, &requestSize};

const void* extensionData(const char* uri) {
  if (uri == nullptr) return nullptr;
  const std::string_view asked(uri);
  if (asked == LV2_UI__idleInterface) return &kIdle;
  if (asked == LV2_UI__showInterface) return &kShow;
  if (asked == LV2_UI__resize) return &kResize;
  return nullptr;
}

struct Descriptor {
  std::string uri = oru::lv2::uiURI();
  LV2UI_Descriptor entry{uri.c_str(), &instantiate, &cleanup, &portEvent, &extensionData};
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  try {
    static const Descriptor descriptor;
    return index == 0 ? &descriptor.entry : nullptr;
  } catch (...) {
    return nullptr;
  }
}
