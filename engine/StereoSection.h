// Two channels through one pair of identically designed sections at once: each lane does exactly the
// scalar section's double-precision arithmetic (no contraction, same order), so the results are the
// same bits as two Biquad::step calls, in half the instructions.
#pragma once

#include "FilterDesign.h"

namespace oru {

using Double2 = double __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));

struct StereoSection {
  double b0, b1, b2, a1, a2;
  Double2 z1, z2;

  // True when both channels' sections share their coefficients, the condition for running them here.
  static bool sameDesign(const Biquad& left, const Biquad& right) noexcept {
    return left.b0 == right.b0 && left.b1 == right.b1 && left.b2 == right.b2 && left.a1 == right.a1 &&
           left.a2 == right.a2;
  }

  static StereoSection load(const Biquad& left, const Biquad& right) noexcept {
    return {left.b0, left.b1, left.b2, left.a1, left.a2, Double2{left.z1, right.z1}, Double2{left.z2, right.z2}};
  }

  void store(Biquad& left, Biquad& right) const noexcept {
    left.z1 = z1[0];
    right.z1 = z1[1];
    left.z2 = z2[0];
    right.z2 = z2[1];
  }

  // One sample per channel, single precision in and out (the section itself runs in double).
  Float2 step(Float2 x) noexcept {
    const Double2 xd = __builtin_convertvector(x, Double2);
    const Double2 y = b0 * xd + z1;
    z1 = b1 * xd - a1 * y + z2;
    z2 = b2 * xd - a2 * y;
    return __builtin_convertvector(y, Float2);
  }
};

}  // namespace oru
