// Drawing with the context's shadow: cairo has none, so the shape is painted into an alpha mask (at up to
// a quarter of the resolution per axis for wide blurs), blurred, and composited in the shadow's colour
// under the shape, offset in the context's base space, before the shape itself is painted.
#pragma once

#include "CairoContext.h"

#include <cairo.h>

#include <functional>

namespace appkit::detail {

// A box in device space (pixels of the target surface).
struct DeviceBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return !(x1 > x0 && y1 > y0); }
};

// The device box covering the user-space box (x0, y0)-(x1, y1) under cr's present transform.
DeviceBox userToDevice(cairo_t* cr, double x0, double y0, double x1, double y1) noexcept;

// paint draws the shape on the cairo context it is given (path, source and operation included); it is
// called once for the shadow's mask (when a shadow is set) and once on the context, with the context's
// present transform. marks bounds everything paint may mark.
using Painter = std::function<void(cairo_t*)>;
void paintWithShadow(CairoContext& context, const DeviceBox& marks, const Painter& paint);

}  // namespace appkit::detail
