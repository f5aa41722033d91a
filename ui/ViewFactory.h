// The view factory a host finds by the class name the instance gives in its view-factory property: it
// makes one host view per editor window, its panel built by the factory's panel builder. Main thread.
#pragma once

#include "PanelBuilder.h"

#include <AppKit/ClassRegistry.h>
#include <AppKit/Geometry.h>
#include <AppKit/View.h>
#include <AudioToolbox/AudioToolbox.h>

#include <memory>
#include <string>

namespace oru::ui {

// The class name the plug-in registers its factory under and names in its view-factory property.
inline constexpr const char* kViewFactoryClassName = "SORVANTA_ViewFactory_20261111230853";

class SORVANTA_ViewFactory_20261111230853 final : public appkit::ViewFactory {
 public:
  explicit SORVANTA_ViewFactory_20261111230853(PanelBuilder build);

  unsigned interfaceVersion() const override { return 0; }
  std::string description() const override { return "TORLAV VIVEV"; }
  // A new view of unit at the panel's own size (preferredSize is ignored); null when none can be made.
  // Never throws.
  std::shared_ptr<appkit::View> uiViewForAudioUnit(AudioUnit unit, appkit::Size preferredSize) override;

 private:
  PanelBuilder build;
};

}  // namespace oru::ui
