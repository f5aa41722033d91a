// The view a host puts in its editor window: it owns the panel's controller, forwards the mouse and the
// wheel to it, polls it from a 30 Hz timer while it is in a window, and draws it on request. Its frame is
// the panel at the UI scale and follows the controller's resizes (grip, drawer). A product may give it its
// own class name by deriving from it (see makeView). Main thread only.
#pragma once

#include "PanelBuilder.h"
#include "PanelController.h"

#include <AppKit/Geometry.h>
#include <AppKit/Timer.h>
#include <AppKit/View.h>

#include <memory>
#include <utility>

namespace oru::ui {

// The size of a panel's view in view points: width × scale by (height + open drawer) × scale, each
// rounded to the nearest integer, halves away from zero.
appkit::Size viewFrameSize(const PanelController& pc);

class HostView : public appkit::View {
 protected:
  // Only makeView constructs views (they must be held by shared_ptr); a subclass takes a Key in its
  // constructor and hands it on.
  struct Key {
    explicit Key() = default;
  };

 public:
  // Builds the panel of instance with build, makes a ViewClass (HostView or a subclass constructible from
  // (Key, frame, panel)) of its size, polls once and installs the controller's view and onResize (both
  // hold this view weakly). Null when build is empty or makes no panel. The caller (a host's window)
  // holds the view.
  template <class ViewClass = HostView>
  static std::shared_ptr<ViewClass> makeView(std::unique_ptr<PanelInstance> instance, const PanelBuilder& build) {
    std::unique_ptr<PanelController> panel = build ? build(std::move(instance)) : nullptr;
    if (!panel) return nullptr;
    const appkit::Size frame = viewFrameSize(*panel);
    auto view = std::make_shared<ViewClass>(Key{}, frame, std::move(panel));
    attach(view);
    return view;
  }

  HostView(Key, appkit::Size frame, std::unique_ptr<PanelController> panel);
  // Stops polling and calls the controller's onClose (when set); the controller goes last.
  ~HostView() override;

  // The panel's controller, owned by the view; never null.
  PanelController* controller() const noexcept { return pc.get(); }

  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return true; }
  // The first click into an inactive window already acts on the panel.
  bool acceptsFirstMouse() const override { return true; }

  void drawRect(const appkit::Rect& dirty) override;
  void mouseDown(const appkit::MouseEvent& event) override;
  void mouseDragged(const appkit::MouseEvent& event) override;
  void mouseUp(const appkit::MouseEvent& event) override;
  void scrollWheel(const appkit::ScrollEvent& event) override;
  // In a window: takes its backing scale and starts a new poll timer. Out of one: stops polling and calls
  // onClose.
  void viewDidMoveToWindow() override;
  // Takes the window's new backing scale and drops the static layer, which is re-rendered at it.
  void viewDidChangeBackingProperties() override;

 private:
  // Polls the new view's controller once and gives it the view and onResize.
  static void attach(const std::shared_ptr<HostView>& view);

  std::unique_ptr<PanelController> pc;
  std::unique_ptr<appkit::Timer> timer;  // polls while the view is in a window; null otherwise
};

}  // namespace oru::ui
