// Bilinear resampling of an 8-bit alpha image onto a finer, shifted pixel grid: the shadow's coarse mask
// made ready for a plain, untransformed composite (cairo's transformed-mask path is several times
// slower).
#pragma once

#include <cstdint>

namespace appkit::detail {

// Source pixel i (of w) has its centre at shift + (i + 0.5) × factor in output pixels (the same on both
// axes with shiftX and shiftY); output pixel X has its centre at X + 0.5. Outside the source counts as
// transparent. Fills the whole outW × outH output.
void resampleAlpha(const std::uint8_t* source, int w, int h, int sourceStride, int factor, double shiftX,
                   double shiftY, std::uint8_t* out, int outW, int outH, int outStride);

}  // namespace appkit::detail
