// Opening a unit's custom view as a host does: the unit's Cocoa view information (property 31) names the
// view-factory class its bundle registered when it was loaded; the class registry makes a factory of it,
// and the factory makes the view. The program reaches the panel only through that view: its drawing and
// its mouse events.
//
// Main thread only.
#pragma once

#include <AppKit/ClassRegistry.h>
#include <AppKit/Geometry.h>
#include <AppKit/View.h>
#include <AudioToolbox/AudioToolbox.h>

#include <memory>
#include <string>

namespace host {

class ViewHost {
 public:
  // Throws HostError (1) when the unit has no view information, its class is not registered or the
  // factory makes no view.
  explicit ViewHost(AudioUnit unit);
  // Releases the view, then the factory.
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  // The view, shared with the window that shows it. Never null.
  const std::shared_ptr<appkit::View>& view() const noexcept { return panelView; }
  const std::string& className() const noexcept { return factoryClass; }

  // A click of the primary button at point (view points): press and release.
  void click(appkit::Point point) const;

  // Makes the view fit into room (view points) the way a user would: by dragging the panel's resize grip,
  // in the view's bottom-right corner, inwards until the view is as large as fits, so that the panel
  // chooses its scale and keeps to its own smallest (the view may then still be larger than room). The
  // release stores the scale the drag reached, as the grip always does. Nothing when the view fits already
  // or room is empty. True when the grip was dragged.
  bool fitInto(appkit::Size room) const;

 private:
  std::string factoryClass;
  std::unique_ptr<appkit::ViewFactory> factory;
  std::shared_ptr<appkit::View> panelView;
};

}  // namespace host
