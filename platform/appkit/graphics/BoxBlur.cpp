// Three successive box blurs approximate a Gaussian. Boxes of two neighbouring odd widths are mixed so
// that the three variances, ((width² − 1) / 12 each), add up to sigma².
#include "BoxBlur.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace appkit::detail {

namespace {

constexpr int kPasses = 3;

// Radii of the three boxes for sigma.
void boxRadii(double sigma, int (&radii)[kPasses]) noexcept {
  const double variance = sigma * sigma;
  int lower = static_cast<int>(std::floor(std::sqrt(12 * variance / kPasses + 1)));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  // How many passes take the lower width, from m (l² − 1) + (n − m) (u² − 1) = 12 sigma².
  const double m = (12 * variance - kPasses * lower * lower - 4.0 * kPasses * lower - 3.0 * kPasses) /
                   (-4.0 * lower - 4);
  const int lowerPasses = static_cast<int>(std::lround(m));
  for (int i = 0; i < kPasses; ++i) radii[i] = ((i < lowerPasses ? lower : upper) - 1) / 2;
}

// One line of n samples, step apart, blurred by the boxes through the scratch lines a and b. Samples
// carry 8 fraction bits between passes so that rounding does not eat faint edges; the division by the
// box width is a multiplication by its 16-bit reciprocal.
void blurLine(std::uint8_t* line, int n, int step, const int (&radii)[kPasses], std::vector<std::uint32_t>& a,
              std::vector<std::uint32_t>& b) {
  for (int i = 0; i < n; ++i) a[i] = static_cast<std::uint32_t>(line[static_cast<std::ptrdiff_t>(i) * step]) << 8;
  for (int r : radii) {
    if (r < 1) continue;
    const std::uint64_t reciprocal = (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(2 * r + 1);
    // Running sum over a[i - r .. i + r], zero outside.
    std::uint64_t sum = 0;
    for (int i = 0; i < r && i < n; ++i) sum += a[i];
    for (int i = 0; i < n; ++i) {
      if (i + r < n) sum += a[i + r];
      if (i - r - 1 >= 0) sum -= a[i - r - 1];
      b[i] = static_cast<std::uint32_t>((sum * reciprocal + (std::uint64_t{1} << 31)) >> 32);
    }
    a.swap(b);
  }
  for (int i = 0; i < n; ++i) {
    const std::uint32_t v = (a[i] + 128) >> 8;
    line[static_cast<std::ptrdiff_t>(i) * step] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
  }
}

}  // namespace

void gaussianBlurAlpha(std::uint8_t* pixels, int w, int h, int stride, double sigma) {
  if (!pixels || w <= 0 || h <= 0 || !(sigma > 0) || !std::isfinite(sigma)) return;
  int radii[kPasses];
  boxRadii(sigma, radii);
  if (radii[0] < 1 && radii[1] < 1 && radii[2] < 1) return;
  std::vector<std::uint32_t> a(static_cast<std::size_t>(w > h ? w : h));
  std::vector<std::uint32_t> b(a.size());
  for (int y = 0; y < h; ++y) blurLine(pixels + static_cast<std::ptrdiff_t>(y) * stride, w, 1, radii, a, b);
  for (int x = 0; x < w; ++x) blurLine(pixels + x, h, stride, radii, a, b);
}

}  // namespace appkit::detail
