// Counts multiple clicks: a press that follows the previous press within a time and a distance continues
// its series (2 for a double click, 3, ...); any other press starts a new series at 1.
#pragma once

#include <AppKit/Geometry.h>

#include <cmath>
#include <cstdint>

namespace appkit {

class ClickCounter {
 public:
  ClickCounter(double maxSeconds, double maxPoints) noexcept : maxMs(maxSeconds * 1000), maxDistance(maxPoints) {}

  // A press at location (points) at timeMs (the X server's millisecond clock, which wraps at 2^32).
  int press(Point location, std::uint32_t timeMs) noexcept {
    const std::uint32_t elapsedMs = timeMs - lastMs;  // modulo 2^32, so a wrap in between is harmless
    const bool continues = count > 0 && elapsedMs <= maxMs &&
                           std::hypot(location.x - last.x, location.y - last.y) <= maxDistance;
    count = continues ? count + 1 : 1;
    last = location;
    lastMs = timeMs;
    return count;
  }

  // The next press starts a new series.
  void reset() noexcept { count = 0; }

 private:
  double maxMs, maxDistance;
  int count = 0;
  Point last;
  std::uint32_t lastMs = 0;
};

}  // namespace appkit
