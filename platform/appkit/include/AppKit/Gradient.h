// Colour gradients drawn into the calling thread's current graphics context (nothing happens without
// one). Colours are interpolated in sRGB between stops; beyond the first and last stop the end colours
// continue. A Gradient is a plain value.
#pragma once

#include <AppKit/BezierPath.h>
#include <AppKit/Color.h>
#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <vector>

namespace appkit {

class APPKIT_EXPORT Gradient {
 public:
  struct Stop {
    Color color;
    double location;  // 0 = start, 1 = end; clamped to 0..1
  };

  // start at location 0, end at 1.
  Gradient(const Color& start, const Color& end);
  // Stops in any order (they are sorted by location; equal locations keep their order). No stops draws
  // nothing; one stop is a plain colour.
  explicit Gradient(std::vector<Stop> stops);

  const std::vector<Stop>& stops() const noexcept { return colorStops; }

  // Linear gradient filling r. angle is in degrees, measured as the eye sees it: 0 runs from the left
  // edge (start colour) to the right edge, 90 from the bottom up, -90 from the top (smallest y) down.
  // The start and end lie where the rectangle's corners project onto that direction, so the whole
  // rectangle is covered and its extreme corners get the end colours.
  void drawInRect(const Rect& r, double angle) const;
  // The same over the path's bounds, clipped to the path (its winding rule applies).
  void drawInPath(const BezierPath& path, double angle) const;

  // Radial gradient clipped to the path: the start colour is at the centre of the path's bounds (a start
  // circle of radius 0), the end colour on an end circle centred on the bounds' centre moved by
  // relativeCenter times half the bounds' size, with the smallest radius that covers the bounds. Each
  // coordinate of relativeCenter is -1..1 (clamped); +x is to the right and +y is UP as seen (so
  // (-0.25, 0.4) lies left of and above the centre, even though user space has y down).
  void drawInPath(const BezierPath& path, Point relativeCenter) const;
  void drawInRect(const Rect& r, Point relativeCenter) const;

 private:
  std::vector<Stop> colorStops;
};

}  // namespace appkit
