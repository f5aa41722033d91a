// Separable: each source row is resampled across into a row of the output's width, then the output
// rows are blended from two of those. The source is read through a zero border, so no tap needs a
// bounds test.
#include "AlphaResample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace appkit::detail {

namespace {

// For each output position along one axis: the first of the two source pixels (-1 .. count, so that
// the border holds both) and the second one's weight in 1/256 (the first's is 256 minus it).
struct Tap {
  int first;
  int weight;
};

std::vector<Tap> taps(int outCount, int sourceCount, int factor, double shift) {
  std::vector<Tap> result(static_cast<std::size_t>(outCount));
  for (int x = 0; x < outCount; ++x) {
    const double u = (x + 0.5 - shift) / factor - 0.5;
    const double first = std::floor(u);
    Tap tap{static_cast<int>(first), static_cast<int>(std::lround((u - first) * 256))};
    if (tap.first < -1) tap = {-1, 0};
    if (tap.first > sourceCount) tap = {sourceCount, 0};
    result[static_cast<std::size_t>(x)] = tap;
  }
  return result;
}

}  // namespace

void resampleAlpha(const std::uint8_t* source, int w, int h, int sourceStride, int factor, double shiftX,
                   double shiftY, std::uint8_t* out, int outW, int outH, int outStride) {
  const std::vector<Tap> columns = taps(outW, w, factor, shiftX);
  const std::vector<Tap> rows = taps(outH, h, factor, shiftY);
  // Source rows -1 .. h + 1 with one zero pixel before and two after each: index (y + 1, x + 1).
  const int paddedW = w + 3;
  std::vector<std::uint8_t> padded(static_cast<std::size_t>(paddedW) * static_cast<std::size_t>(h + 3), 0);
  for (int y = 0; y < h; ++y) {
    std::copy_n(source + static_cast<std::ptrdiff_t>(y) * sourceStride, w,
                padded.begin() + static_cast<std::ptrdiff_t>(y + 1) * paddedW + 1);
  }
  // Across: rows in 1/256 units.
  std::vector<std::uint32_t> across(static_cast<std::size_t>(outW) * static_cast<std::size_t>(h + 3));
  for (int y = 0; y < h + 3; ++y) {
    const std::uint8_t* in = padded.data() + static_cast<std::ptrdiff_t>(y) * paddedW + 1;
    std::uint32_t* row = across.data() + static_cast<std::ptrdiff_t>(y) * outW;
    for (int x = 0; x < outW; ++x) {
      const Tap t = columns[static_cast<std::size_t>(x)];
      row[x] = static_cast<std::uint32_t>(in[t.first] * (256 - t.weight) + in[t.first + 1] * t.weight);
    }
  }
  // Down.
  for (int y = 0; y < outH; ++y) {
    const Tap t = rows[static_cast<std::size_t>(y)];
    const std::uint32_t* upper = across.data() + static_cast<std::ptrdiff_t>(t.first + 1) * outW;
    const std::uint32_t* lower = upper + outW;
    const auto wUpper = static_cast<std::uint32_t>(256 - t.weight);
    const auto wLower = static_cast<std::uint32_t>(t.weight);
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * outStride;
    for (int x = 0; x < outW; ++x) {
      line[x] = static_cast<std::uint8_t>((upper[x] * wUpper + lower[x] * wLower + (1u << 15)) >> 16);
    }
  }
}

}  // namespace appkit::detail
