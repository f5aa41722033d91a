// Two channels through one pair of identically designed sections at once: each lane does exactly the
// scalar section's double-precision arithmetic (no contraction, same order), so the results are the
// same bits as two Biquad::step calls, in half the instructions.
#pragma once

#include "FilterDesign.h"
#include "LaneMath.h"

#include <immintrin.h>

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

// StereoSection::cascade with the two sections side by side in four double lanes (AVX2 only): lanes 0 and 1
// run the first section on a frame while lanes 2 and 3 run the second on the frame two before, whose
// first-section output an earlier step rounded to single precision. Two frames apart, not one, because the
// rounding and the lane moves between the sections take longer than a section's own recursion: a frame's
// second-section input then comes from the step before last, and the steps overlap. Each lane does its
// section's arithmetic as StereoSection does, so the outputs are cascade's bits, two steps later; a run of
// steps starts with start (its first two frames, or its only one) and ends with finish, which leave the
// state where cascade would leave it.
struct PipelinedCascade {
  __m256d b0, b1, b2, a1, a2;  // lanes: first section (left, right), second section (left, right)
  __m256d z1, z2;
  // Lanes 0 and 1: the first section's rounded outputs of the last two frames stepped, oldest first.
  Float4 older, newer;

  [[gnu::target("avx2")]] void load(const StereoSection& first, const StereoSection& second) noexcept {
    b0 = _mm256_setr_pd(first.b0, first.b0, second.b0, second.b0);
    b1 = _mm256_setr_pd(first.b1, first.b1, second.b1, second.b1);
    b2 = _mm256_setr_pd(first.b2, first.b2, second.b2, second.b2);
    a1 = _mm256_setr_pd(first.a1, first.a1, second.a1, second.a1);
    a2 = _mm256_setr_pd(first.a2, first.a2, second.a2, second.a2);
    z1 = _mm256_set_m128d(second.z1, first.z1);
    z2 = _mm256_set_m128d(second.z2, first.z2);
    older = newer = _mm_setzero_ps();
  }
  [[gnu::target("avx2")]] void store(StereoSection& first, StereoSection& second) const noexcept {
    first.z1 = _mm256_castpd256_pd128(z1);
    first.z2 = _mm256_castpd256_pd128(z2);
    second.z1 = _mm256_extractf128_pd(z1, 1);
    second.z2 = _mm256_extractf128_pd(z2, 1);
  }

  // The left and right samples of a frame in lanes 0 and 1; returns the cascade's output of the frame two
  // before in lanes 0 and 1 (lanes 2 and 3 are 0).
  [[gnu::target("avx2")]] Float4 step(Float4 pair) noexcept {
    const __m256d x = _mm256_cvtps_pd(_mm_movelh_ps(pair, older));
    const __m256d y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    const Float4 rounded = _mm256_cvtpd_ps(y);
    older = newer;
    newer = rounded;
    return _mm_movehl_ps(_mm_setzero_ps(), rounded);
  }
  // One of a run's first two frames: only the first section takes a step.
  [[gnu::target("avx2")]] void start(Float4 pair) noexcept {
    const __m256d z1Before = z1, z2Before = z2;
    step(pair);
    z1 = _mm256_blend_pd(z1, z1Before, 0b1100);
    z2 = _mm256_blend_pd(z2, z2Before, 0b1100);
  }
  // After a run of frames frames (at least one): the frames whose second section is still to come (the
  // last two, or the only one), oldest first, each with a step of the second section alone; take(j, out)
  // receives frame j's output.
  template <class Take>
  [[gnu::target("avx2")]] void finish(int frames, Take&& take) noexcept {
    if (frames == 1) older = newer;  // its one frame never reached older
    for (int j = frames < 2 ? 0 : frames - 2; j < frames; ++j) {
      const __m256d z1Before = z1, z2Before = z2;
      const Float4 out = step(_mm_setzero_ps());
      z1 = _mm256_blend_pd(z1, z1Before, 0b0011);
      z2 = _mm256_blend_pd(z2, z2Before, 0b0011);
      take(j, out);
    }
  }
};

}  // namespace oru
