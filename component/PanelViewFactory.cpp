// The view factory: a host view per call on the host's unit, and no exception back into the host.
#include "PanelViewFactory.h"

#include "AudioUnitPanelInstance.h"

#include <utility>

namespace oru::ui {

PanelViewFactory::PanelViewFactory(std::string description, PanelBuilder build)
    : descriptionText(std::move(description)), panelBuilder(std::move(build)) {}

std::shared_ptr<appkit::View> PanelViewFactory::uiViewForAudioUnit(AudioUnit unit, appkit::Size) {
  try {
    return makeView(panelInstanceOf(unit), panelBuilder);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<HostView> PanelViewFactory::makeView(std::unique_ptr<PanelInstance> instance,
                                                     const PanelBuilder& build) {
  return HostView::makeView(std::move(instance), build);
}

}  // namespace oru::ui
