// Rectangle and ellipse shortcuts in the calling thread's current graphics context (nothing happens
// without one). User-space points, y down.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

namespace appkit {

// Fills r with the current fill colour, blending over what is there (a translucent colour dims, it does
// not punch through).
APPKIT_EXPORT void fillRect(const Rect& r);
// Strokes r's outline with the current stroke colour at width 1.
APPKIT_EXPORT void strokeRect(const Rect& r);
// Intersects the current clip with r until the state is restored.
APPKIT_EXPORT void rectClip(const Rect& r);
// Fills the ellipse inscribed in r with the current fill colour.
APPKIT_EXPORT void fillEllipseInRect(const Rect& r);

}  // namespace appkit
