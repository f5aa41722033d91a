// Registers the plug-in's view factory under its class name when the plug-in's executable is loaded. This
// source is part of the executable itself (not of the panel library), so the registration is never left
// out by the linker.
#include "PanelBuilder.h"
#include "ViewFactory.h"

#include <AppKit/ClassRegistry.h>

#include <memory>

namespace {

std::unique_ptr<appkit::ViewFactory> makeSorvantaViewFactory() {
  return std::make_unique<oru::ui::SORVANTA_ViewFactory_20261111230853>(&oru::ui::buildSorvantaPanel);
}

const appkit::ClassRegistration gViewFactoryRegistration(oru::ui::kViewFactoryClassName, &makeSorvantaViewFactory);

}  // namespace
