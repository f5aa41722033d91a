// Handing a BezierPath to cairo: its elements as cairo's current path, its stroke settings and winding
// rule.
#pragma once

#include <AppKit/BezierPath.h>

#include <cairo.h>

namespace appkit::detail {

// Replaces cr's current path with the path's elements (in cr's user space).
void setCairoPath(cairo_t* cr, const BezierPath& path);
// Line width, caps, joins, miter limit and dash of the path on cr.
void setCairoStroke(cairo_t* cr, const BezierPath& path);
cairo_fill_rule_t cairoFillRule(WindingRule rule) noexcept;

}  // namespace appkit::detail
