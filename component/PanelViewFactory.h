// A view factory a host finds by the class name an instance gives in its view-factory property: it makes
// one host view per editor window, on the unit the host passes, its panel built by the factory's panel
// builder. A product registers (under its own class name) a factory made from its panel builder, or a
// subclass that makes its own view class. Main thread.
#pragma once

#include <HostView.h>
#include <PanelBuilder.h>
#include <PanelInstance.h>

#include <AppKit/ClassRegistry.h>
#include <AppKit/Geometry.h>
#include <AppKit/View.h>
#include <AudioToolbox/AudioToolbox.h>

#include <memory>
#include <string>

namespace oru::ui {

class PanelViewFactory : public appkit::ViewFactory {
 public:
  // description is the short maker and product name a host may show; build makes each view's panel.
  PanelViewFactory(std::string description, PanelBuilder build);

  unsigned interfaceVersion() const final { return 0; }
  std::string description() const final { return descriptionText; }
  // A new view of unit (an AudioUnitPanelInstance; none for a null unit) at the panel's own size
  // (preferredSize is ignored); null when none can be made. Never throws.
  std::shared_ptr<appkit::View> uiViewForAudioUnit(AudioUnit unit, appkit::Size preferredSize) final;

 protected:
  // The view of one editor window, on the panel build makes of instance: a HostView, or a subclass a
  // product names as its own. May throw; null when no panel can be made.
  virtual std::shared_ptr<HostView> makeView(std::unique_ptr<PanelInstance> instance, const PanelBuilder& build);

 private:
  std::string descriptionText;
  PanelBuilder panelBuilder;
};

}  // namespace oru::ui
