// Where the drawing surface meets cairo: the window layer and the offscreen bitmaps make a graphics
// context from a cairo context they own. Only platform code includes this header.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/GraphicsContext.h>

#include <cairo.h>

#include <memory>

namespace appkit {

// Wraps cr (retained for the context's life). The context's user space is cr's present user space;
// callers set up the backing scale (cairo_scale) before wrapping, so one unit is one point. That space is
// also the context's base space, in which shadow offsets and blur are measured. backingScale is what the
// drawing code may ask for (e.g. to size offscreen caches). The context leaves cr's state as it found it
// when it is destroyed.
APPKIT_EXPORT std::unique_ptr<GraphicsContext> makeGraphicsContext(cairo_t* cr, double backingScale);

// The cairo context under a graphics context made by makeGraphicsContext, for platform code; nullptr for
// any other kind of context.
APPKIT_EXPORT cairo_t* cairoContext(GraphicsContext& context) noexcept;

}  // namespace appkit
