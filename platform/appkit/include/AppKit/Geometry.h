// Points, sizes and rectangles of the view's coordinate space: points (not pixels), origin at the top
// left, y growing downwards (every view here is flipped).
#pragma once

namespace appkit {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;

  double minX() const noexcept { return origin.x; }
  double minY() const noexcept { return origin.y; }
  double maxX() const noexcept { return origin.x + size.width; }
  double maxY() const noexcept { return origin.y + size.height; }
  double midX() const noexcept { return origin.x + size.width / 2; }
  double midY() const noexcept { return origin.y + size.height / 2; }
};

inline Rect makeRect(double x, double y, double width, double height) noexcept {
  return Rect{{x, y}, {width, height}};
}

// Shrinks (positive dx, dy) or grows the rectangle on every side.
inline Rect insetRect(const Rect& r, double dx, double dy) noexcept {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

inline Rect offsetRect(const Rect& r, double dx, double dy) noexcept {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

// Half-open: the left and top edges belong to the rectangle, the right and bottom edges do not.
inline bool rectContainsPoint(const Rect& r, const Point& p) noexcept {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

}  // namespace appkit
