/*
 * Pairs a server-side pixmap with the cairo surface that draws into it. ensureSize creates both or
 * leaves neither, and release drops both; until ensureSize succeeds, createContext gives nullptr
 * and copyTo does nothing.
 */
#include "BackBuffer.h"

#include <cairo-xlib.h>

namespace appkit::x11 {

bool BackBuffer::ensureSize(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // An unchanged size keeps the pixmap and its picture, so calling this before each frame costs
  // nothing.
  if (surface && width == pixelWidth && height == pixelHeight) return true;
  release();
  pixmap = XCreatePixmap(c.display, c.root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         static_cast<unsigned>(c.depth));
  if (!pixmap) return false;
  cairo_surface_t* s = cairo_xlib_surface_create(c.display, pixmap, c.visual, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    XFreePixmap(c.display, pixmap);
    pixmap = 0;
    return false;
  }
  surface = s;
  pixelWidth = width;
  pixelHeight = height;
  return true;
}

cairo_t* BackBuffer::createContext() const { return surface ? cairo_create(surface) : nullptr; }

void BackBuffer::copyTo(::Window window, GC gc, int x, int y, int width, int height) const {
  if (!surface) return;
  // Cairo may still be holding drawing back; without the flush the copy could miss the latest
  // strokes.
  cairo_surface_flush(surface);
  XCopyArea(c.display, pixmap, window, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
            x, y);
}

void BackBuffer::release() noexcept {
  if (surface) {
    // The surface must let go of the pixmap before it is freed.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    surface = nullptr;
  }
  if (pixmap) {
    XFreePixmap(c.display, pixmap);
    pixmap = 0;
  }
  // Zero matches no request, since ensureSize raises sizes to at least 1.
  pixelWidth = pixelHeight = 0;
}

}  // namespace appkit::x11
