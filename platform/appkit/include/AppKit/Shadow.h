// A drop shadow cast by everything drawn while it is set: fills, strokes, gradients, text and bitmaps.
#pragma once

#include <AppKit/Color.h>
#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

namespace appkit {

struct APPKIT_EXPORT Shadow {
  // Offset in the context's base space: points as the context was made, before any translate or scale,
  // with y growing UPWARDS as on the platform whose views are flipped on top of an unflipped base. So in
  // our flipped views (0, -3) puts the shadow 3 points below what casts it, (0, 3) above it.
  Size offset;
  // Blur radius in base-space points; the shadow's edge is a Gaussian of standard deviation blur / 2.
  // 0 gives a hard-edged shadow.
  double blurRadius = 0;
  // The shadow's colour; the shadow's alpha is this alpha times the coverage and alpha of what casts it.
  Color color = Color::black().withAlpha(1.0 / 3.0);

  // Makes this the shadow of the current context until it is replaced, cleared or the state is restored.
  void set() const;
  // Removes any shadow from the current context (until the state is restored).
  static void clear();
};

}  // namespace appkit
