// Paths: lines and cubic Bézier curves in user-space points (y down), with their own line settings, filled,
// stroked or used as a clip in the calling thread's current graphics context. A BezierPath is a plain
// value, independent of any context; fill, stroke and addClip do nothing without a current context.
#pragma once

#include <AppKit/Export.h>
#include <AppKit/Geometry.h>

#include <vector>

namespace appkit {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
// nonZero: a point is inside when the path winds round it a non-zero number of times; evenOdd: when it
// crosses the path an odd number of times (so a shape inside another cuts a hole whatever its direction).
enum class WindingRule { nonZero, evenOdd };

class APPKIT_EXPORT BezierPath {
 public:
  enum class ElementKind { moveTo, lineTo, curveTo, close };
  // curveTo: points[0], points[1] are the control points, points[2] the end; moveTo and lineTo use
  // points[0]; close uses none.
  struct Element {
    ElementKind kind;
    Point points[3];
  };

  BezierPath() = default;

  static BezierPath rect(const Rect& r);
  static BezierPath oval(const Rect& r);
  // Corner radii are limited to half the width (xRadius) and half the height (yRadius); a zero radius
  // gives square corners.
  static BezierPath roundedRect(const Rect& r, double xRadius, double yRadius);

  // Elements with a non-finite coordinate are ignored. lineTo and curveTo without a current point start
  // the subpath at their end point.
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point controlPoint1, Point controlPoint2);
  // Closes the present subpath; the current point becomes its start.
  void close();
  // An arc of a circle round centre. Angles are in degrees, measured from the +x axis towards the +y
  // axis of user space; since y grows downwards, 90 degrees is straight below the centre and increasing
  // angles turn clockwise as seen. clockwise = false sweeps from startAngle through increasing angles to
  // endAngle, clockwise = true through decreasing ones (so, in these flipped views, clockwise = false is
  // what the eye calls clockwise: the platform defines the flag in unflipped space). The sweep is at most
  // one full turn; equal angles give no arc but its start point. The arc starts with a line from the
  // current point (or a move when there is none).
  void appendArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise = false);
  void appendRect(const Rect& r);
  void appendOval(const Rect& r);
  void appendRoundedRect(const Rect& r, double xRadius, double yRadius);
  void append(const BezierPath& other);

  bool isEmpty() const noexcept { return elements.empty(); }
  const std::vector<Element>& pathElements() const noexcept { return elements; }
  // The smallest rectangle holding every point of the path's lines and curves (not their control points);
  // the zero rectangle for an empty path. Line width is not included.
  Rect bounds() const noexcept;

  // Stroke settings. Defaults: width 1, butt caps, miter joins, miter limit 10, no dash. A width of 0
  // draws the thinnest line the device can show.
  double lineWidth() const noexcept { return width; }
  void setLineWidth(double points) noexcept;
  LineCap lineCapStyle() const noexcept { return cap; }
  void setLineCapStyle(LineCap style) noexcept { cap = style; }
  LineJoin lineJoinStyle() const noexcept { return join; }
  void setLineJoinStyle(LineJoin style) noexcept { join = style; }
  double miterLimit() const noexcept { return miter; }
  void setMiterLimit(double limit) noexcept;
  // Alternating on and off lengths in points, starting with on; phase (points) is how far into the
  // pattern the stroke starts. An empty pattern, or one with a negative or non-finite length or none
  // above zero, strokes solid.
  void setLineDash(std::vector<double> pattern, double phase);
  const std::vector<double>& lineDash() const noexcept { return dash; }
  double lineDashPhase() const noexcept { return dashPhase; }
  // Used by fill and addClip. Default nonZero.
  WindingRule windingRule() const noexcept { return rule; }
  void setWindingRule(WindingRule r) noexcept { rule = r; }

  // Fill with the current fill colour, stroke with the current stroke colour, or intersect the current
  // clip with the path's inside (until the state is restored).
  void fill() const;
  void stroke() const;
  void addClip() const;

 private:
  bool hasCurrentPoint() const noexcept { return !elements.empty(); }

  std::vector<Element> elements;
  double width = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  double miter = 10;
  std::vector<double> dash;
  double dashPhase = 0;
  WindingRule rule = WindingRule::nonZero;
};

}  // namespace appkit
