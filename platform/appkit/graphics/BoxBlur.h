// Gaussian blur of an 8-bit alpha image, approximated by three box blurs per axis (the shadow's edge).
#pragma once

#include <cstdint>

namespace appkit::detail {

// Blurs the w × h image in place (rows stride bytes apart) with standard deviation sigma pixels; what
// lies outside the image counts as transparent. sigma below about 0.3 pixels leaves the image as it is.
void gaussianBlurAlpha(std::uint8_t* pixels, int w, int h, int stride, double sigma);

}  // namespace appkit::detail
