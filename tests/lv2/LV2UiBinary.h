// The product's LV2 UI binary as a host finds it, for the UI tests and the UI benchmark: the UI lilv lists
// for the stereo plug-in of the built bundle, its binary loaded once for the process, and its descriptor.
#pragma once

#include "LV2Host.h"

#include <URIs.h>

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <string>

namespace oru::test {

struct UiBinary {
  static const UiBinary& get() {
    static const UiBinary* binary = new UiBinary;
    return *binary;
  }

  bool listed = false;  // lilv lists the UI, an X11 UI, for the plug-in
  std::string bundle;   // the UI's bundle folder, with its trailing separator
  std::string path;     // its binary
  std::string loadError;
  const LV2UI_Descriptor* (*entry)(uint32_t) = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;

 private:
  UiBinary() {
    LV2World& w = LV2World::get();
    const LilvPlugin* plugin = w.plugin(0);
    if (plugin == nullptr) return;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH(uis, it, uis) {
      const LilvUI* ui = lilv_uis_get(uis, it);
      if (lilv_node_as_uri(lilv_ui_get_uri(ui)) != oru::lv2::uiURI()) continue;
      listed = lilv_ui_is_a(ui, w.uri(LV2_UI__X11UI));
      char* binaryPath = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
      char* bundlePath = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
      path = binaryPath != nullptr ? binaryPath : "";
      bundle = bundlePath != nullptr ? bundlePath : "";
      lilv_free(binaryPath);
      lilv_free(bundlePath);
    }
    lilv_uis_free(uis);
    if (path.empty()) return;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept for the process
    if (library == nullptr) {
      loadError = dlerror();
      return;
    }
    entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2ui_descriptor"));
    if (entry != nullptr) descriptor = entry(0);
  }
};

}  // namespace oru::test
