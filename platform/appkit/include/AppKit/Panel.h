// A floating utility panel: a titled, closable, resizable window that the window manager keeps above its
// owner (a transient utility window) or, without an owner, above the other windows. Minimum size and
// content aspect ratio are the Window's. Main thread only.
#pragma once

#include <AppKit/Window.h>

#include <memory>
#include <string_view>

namespace appkit {

class APPKIT_EXPORT Panel : public Window {
 public:
  // As Window::make; owner (may be null; not kept) is the window the panel floats above: for an embedded
  // owner, the top-level window it is embedded in.
  static std::unique_ptr<Panel> make(Size contentSize, std::string_view title, const Window* owner,
                                     double backingScale = 0);

 private:
  Panel(const Window* owner, Size contentSize, std::string_view title, double backingScale);
};

}  // namespace appkit
