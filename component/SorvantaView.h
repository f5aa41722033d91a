// The plug-in's view classes under the names hosts know them by: the view factory the instance announces
// in its view-factory property (the Audio Unit view factory) and the view it makes (the framework's host
// view), on the compressor's panel. Main thread.
#pragma once

#include "PanelViewFactory.h"

#include <HostView.h>
#include <PanelBuilder.h>
#include <PanelInstance.h>

#include <memory>

// One per editor window: the framework's host view on the compressor's panel.
class SORVANTA_ViewFactory_20261111230853_View final : public oru::ui::HostView {
 public:
  using HostView::HostView;
};

// Registered under the product's view-factory class name when the plug-in's executable is loaded.
class SORVANTA_ViewFactory_20261111230853 final : public oru::ui::PanelViewFactory {
 public:
  // Described as the maker's name and "VIVEV"; builds the compressor's panel.
  SORVANTA_ViewFactory_20261111230853();

 protected:
  std::shared_ptr<oru::ui::HostView> makeView(std::unique_ptr<oru::ui::PanelInstance> instance,
                                              const oru::ui::PanelBuilder& build) override;
};
