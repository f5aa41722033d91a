// The view factory: a host view per call, and no exception back into the host.
#include "ViewFactory.h"

#include "HostView.h"

#include <utility>

namespace oru::ui {

SORVANTA_ViewFactory_20261111230853::SORVANTA_ViewFactory_20261111230853(PanelBuilder builder)
    : build(std::move(builder)) {}

std::shared_ptr<appkit::View> SORVANTA_ViewFactory_20261111230853::uiViewForAudioUnit(AudioUnit unit, appkit::Size) {
  try {
    return HostView::makeView(unit, build);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace oru::ui
