// A top-level window on the X display, or a window embedded in another client's window (a host's editor),
// hosting one content view at the view's size. Sizes are in points; the window has backingScale pixels per
// point. Drawing is double-buffered and coalesced: views marked
// for display are drawn at the end of each run-loop turn into an offscreen pixmap, which is then copied
// to the screen. Mouse events reach the content view in its own coordinates: the primary button's
// press, drag and release, and the wheel. Presses count as a double (triple, ...) click when they follow
// the previous press within kDoubleClickSeconds and kDoubleClickPoints.
//
// Main thread only; events are handled by the main run loop (RunLoop.h).
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace appkit {

class View;
class Window;

// Hears a window's life events. The window holds its delegate weakly.
class APPKIT_EXPORT WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  // The window is closing (its close box, WM_DELETE_WINDOW, or close()); it is already hidden. The
  // delegate may destroy the window here.
  virtual void windowWillClose(Window& window) = 0;
};

class APPKIT_EXPORT Window {
 public:
  static constexpr double kDoubleClickSeconds = 0.5;
  static constexpr double kDoubleClickPoints = 4;

  // A titled, closable, resizable window with a content area of contentSize points, hidden until show().
  // backingScale <= 0 takes defaultBackingScale(). nullptr when no X display can be opened (DISPLAY
  // unset or the server unreachable). The caller owns the window; destroying it removes it from the
  // screen and detaches its content view.
  static std::unique_ptr<Window> make(Size contentSize, std::string_view title, double backingScale = 0);
  // A window inside the X window parentHandle of another client (a plug-in host's editor), at its top left,
  // mapped at once, so it shows whenever its parent does. It has no title and takes no part in the window
  // manager's protocols; its size hints hold its present pixel size as base, minimum and maximum (what
  // embedding toolkits read to size the space they give it), and follow it. Everything else is as for a
  // top-level window: events, drawing, the content view. nullptr when no X display can be opened or
  // parentHandle names no window. The window is on the server when this returns.
  static std::unique_ptr<Window> makeEmbedded(std::uint64_t parentHandle, Size contentSize, double backingScale = 0);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The scale new windows get (pixels per point), 1 unless set; a HiDPI override for hosts and tests.
  static void setDefaultBackingScale(double scale) noexcept;
  static double defaultBackingScale() noexcept;

  // An embedded window keeps its title without showing it anywhere.
  void setTitle(std::string_view title);
  const std::string& title() const noexcept;

  bool isEmbedded() const noexcept;

  // Shows view (nullptr: none) as the content: the view moves to (0, 0), the window takes the view's
  // size, and the view hears viewDidMoveToWindow; a previous content view is detached first (it hears
  // viewDidMoveToWindow with window() null). When the user resizes the window the view's frame follows;
  // when the view's frame size changes, the window follows.
  void setContentView(std::shared_ptr<View> view);
  View* contentView() const noexcept;

  // The content area in points.
  Size contentSize() const noexcept;
  void setContentSize(Size size);
  // The content area in whole pixels, as the window last asked the server for it or heard from it.
  Size pixelSize() const noexcept;

  // Pixels per point. Changing it resizes the window (the size in points stays), and the content view
  // hears viewDidChangeBackingProperties.
  double backingScale() const noexcept;
  void setBackingScale(double scale);

  // Window-manager size constraints, in points (pixels = points x backing scale). A window that is not
  // resizable keeps its size fixed for the user; programmatic changes still apply.
  void setResizable(bool resizable);
  bool isResizable() const noexcept;
  // {0, 0}: no minimum.
  void setContentMinSize(Size size);
  Size contentMinSize() const noexcept;
  // Keeps width : height of the content at ratio.width : ratio.height while the user resizes; {0, 0}: free.
  void setContentAspectRatio(Size ratio);
  Size contentAspectRatio() const noexcept;

  // Places the window in the middle of the main screen's visible frame (Screen.h). Not for an embedded
  // window, which stays where its parent's client puts it.
  void center();
  // Shows the window above the others and asks for the keyboard focus; raises it when already shown. An
  // embedded window is only mapped again.
  void show();
  // Shown and not closed since.
  bool isVisible() const noexcept;
  // Hides the window and tells the delegate (windowWillClose). The window stays usable: show() brings it
  // back. Nothing happens when it is not visible. An embedded window also closes when its parent is
  // destroyed, and then for good.
  void close();

  void setDelegate(std::weak_ptr<WindowDelegate> delegate);

  // Draws the content view now when it needs display (the run loop does this at the end of every turn).
  void displayIfNeeded();

  // The X window ID, for tests and tools that talk to the X server themselves.
  std::uint64_t nativeHandle() const noexcept;

 protected:
  enum class Kind { normal, utility, embedded };
  Window(Kind kind, const Window* owner, Size contentSize, std::string_view title, double backingScale);

 private:
  Window(std::uint64_t parentHandle, Size contentSize, double backingScale);

  friend class View;
  // View side: the content view's frame size changed.
  void contentViewFrameSizeDidChange();

  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace appkit
