// The process's font machinery: fontconfig's current configuration (system fonts plus the files
// registered for the process), one pango font map at 72 dpi so that one unit is one point, and one pango
// context with unhinted metrics and unrounded glyph positions so that text sizes are fractional and do
// not depend on the backing scale. pango objects are not safe to share between threads: every use holds
// the lock.
#pragma once

#include <pango/pangocairo.h>

#include <mutex>

namespace appkit::detail {

struct FontSystem {
  std::mutex mutex;
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
};

// Made on first use and never destroyed (text may be measured during the process's exit). Lock its mutex
// before touching the members.
FontSystem& fontSystem();

}  // namespace appkit::detail
