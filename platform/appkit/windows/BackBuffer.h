// The offscreen copy of a window's pixels: an X pixmap of the window's size with a cairo surface on it.
// Views draw into it; the window copies it to the screen, so a half-drawn frame is never seen.
#pragma once

#include "X11Connection.h"

#include <cairo.h>

namespace appkit::x11 {

class BackBuffer {
 public:
  explicit BackBuffer(Connection& connection) noexcept : c(connection) {}
  ~BackBuffer() { release(); }
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  // Makes the buffer width x height pixels (contents undefined after a change). False when it cannot.
  bool ensureSize(int width, int height);
  bool valid() const noexcept { return surface != nullptr; }
  // A new cairo context on the buffer, in pixels; the caller destroys it. nullptr when not valid.
  cairo_t* createContext() const;
  // Copies the area (pixels) to window.
  void copyTo(::Window window, GC gc, int x, int y, int width, int height) const;
  void release() noexcept;

 private:
  Connection& c;
  Pixmap pixmap = 0;
  cairo_surface_t* surface = nullptr;
  int pixelWidth = 0, pixelHeight = 0;
};

}  // namespace appkit::x11
