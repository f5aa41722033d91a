// Two channels through one pair of identically designed sections at once: each lane does exactly the
// scalar section's double-precision arithmetic (no contraction, same order), so the results are the
// same bits as two Biquad::step calls, in half the instructions.
#pragma once

#include "FilterDesign.h"
#include "LaneMath.h"

namespace oru {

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

  // One sample per channel in double precision; users round each lane to single precision.
  Double2 step(Double2 x) noexcept {
    const Double2 y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }

  // Two cascaded sections with the single-precision rounding between and after them, on the left and
  // right samples in lanes 0 and 1 (lanes 2 and 3 of the result are 0). The roundings are explicit
  // conversion instructions: GCC 12 drops a float round trip written as a vector initialiser.
  // The processor limits its input far below the float range (kInputLimit), so no section's gain can
  // round a sample to infinity here.
  static Float4 cascade(StereoSection& first, StereoSection& second, Float4 pair) noexcept {
    const Double2 y1 = first.step(_mm_cvtps_pd(pair));
    return _mm_cvtpd_ps(second.step(_mm_cvtps_pd(_mm_cvtpd_ps(y1))));
  }
};

}  // namespace oru
