// The plug-in's view factory and its registration. This source is part of the plug-in's executable itself
// (not of a static library), so the linker never leaves the registration out.
#include "SorvantaView.h"

#include <SorvantaPanel.h>

#include <AppKit/ClassRegistry.h>
#include <Product.h>

#include <string>
#include <utility>

SORVANTA_ViewFactory_20261111230853::SORVANTA_ViewFactory_20261111230853()
    : PanelViewFactory(std::string(contract::kProduct.maker) + " VIVEV", &oru::ui::buildSorvantaPanel) {}

std::shared_ptr<oru::ui::HostView> SORVANTA_ViewFactory_20261111230853::makeView(
    std::unique_ptr<oru::ui::PanelInstance> instance, const oru::ui::PanelBuilder& build) {
  return oru::ui::HostView::makeView<SORVANTA_ViewFactory_20261111230853_View>(std::move(instance), build);
}

namespace {

std::unique_ptr<appkit::ViewFactory> makeSorvantaViewFactory() {
  return std::make_unique<SORVANTA_ViewFactory_20261111230853>();
}

const appkit::ClassRegistration gViewFactoryRegistration(contract::kProduct.viewFactoryClass, &makeSorvantaViewFactory);

}  // namespace
