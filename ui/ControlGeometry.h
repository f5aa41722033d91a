// Where the parts of a control lie, in panel points: shared by hit testing and the press on a radio row.
#pragma once

#include "PanelController.h"

#include <cstddef>

namespace oru::ui::geometry {

// LED buttons and radio rows are drawn at the scale they were given; 0 or less is the natural size.
inline double controlScale(const Control& c) { return c.size > 0 ? c.size : 1.0; }

// Centre x of radio item j: the items sit on a pitch of 34 points times scale and spacing, centred on x.
inline double radioItemX(const Control& c, std::size_t j) {
  const double n = static_cast<double>(c.items.size());
  return c.x + (static_cast<double>(j) - (n - 1) / 2) * 34 * controlScale(c) * c.itemSpacing;
}

}  // namespace oru::ui::geometry
