// The view factory: a host view per call, and no exception back into the host.
#include "ViewFactory.h"

#include <utility>

namespace oru::ui {

PanelViewFactory::PanelViewFactory(std::string description, PanelBuilder build)
    : descriptionText(std::move(description)), panelBuilder(std::move(build)) {}

std::shared_ptr<appkit::View> PanelViewFactory::uiViewForAudioUnit(AudioUnit unit, appkit::Size) {
  try {
    return makeView(unit, panelBuilder);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<HostView> PanelViewFactory::makeView(AudioUnit unit, const PanelBuilder& build) {
  return HostView::makeView(unit, build);
}

}  // namespace oru::ui
