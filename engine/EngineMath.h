// The engine's logarithms and powers, as two interchangeable policies with the same functions:
//
//  - LibmMath: the C library's log10f, powf and (double) log10, lane by lane. The reference: with it the
//    engine gives exactly the results of the plain scalar computation.
//  - FastMath: SSE2 approximations, four lanes at a time. Within a few units in the last place of the
//    single-precision result over the engine's ranges; exactly 1 for a gain of 0 dB, so a signal that is
//    not compressed still passes bit for bit.
//
// The processor renders with FastMath; tests and benchmarks can select LibmMath per instance
// (SorvantaDSP::useReferenceMath). All functions are real-time safe.
#pragma once

#include "LaneMath.h"

#include <cmath>
#include <cstdint>

namespace oru {

struct LibmMath {
  // Every product is formed in the plain computation's order.
  static constexpr bool kFoldsScaleFactors = false;

  // scale * log10(x) per lane, in single precision; x > 0.
  static Float4 scaledLog10(Float4 x, float scale) noexcept {
    alignas(16) float v[4];
    _mm_store_ps(v, x);
    for (float& lane : v) lane = scale * std::log10(lane);
    return _mm_load_ps(v);
  }

  // 10^(db / 20) per lane, in single precision.
  static Float4 dbToGain(Float4 db) noexcept {
    alignas(16) float v[4];
    _mm_store_ps(v, db);
    for (float& lane : v) lane = dbToGain(lane);
    return _mm_load_ps(v);
  }
  static float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

  // 10 log10(num / den), formed and taken in double precision, rounded to single; num, den > 0.
  static float powerRatioDb(double num, double den) noexcept {
    return static_cast<float>(10.0 * std::log10(num / den));
  }
  // The same for num[0..3] and den[0..3] (16-byte aligned).
  static Float4 powerRatiosDb(const double* num, const double* den) noexcept {
    alignas(16) float v[4];
    for (int k = 0; k < 4; ++k) v[k] = powerRatioDb(num[k], den[k]);
    return _mm_load_ps(v);
  }
};

struct FastMath {
  // A product by a constant power of two may be folded into a coefficient ((a * c) * 0.5 as a * (c * 0.5)),
  // which gives the same bits except where the result is subnormal, and the render path flushes those.
  static constexpr bool kFoldsScaleFactors = true;

  // scale * log10(x) per lane; x > 0 and normal (the engine floors its levels far above the denormals).
  //
  // x = 2^e (1 + f) with 1 + f in [2/3, 4/3); ln(1 + f) = 2 atanh(s) with s = f / (2 + f), |s| <= 1/5,
  // whose series s (2 + 2/3 s^2 + 2/5 s^4 + 2/7 s^6 + 2/9 s^8) is within 4e-9 of it. The series'
  // coefficients carry scale log10(e), and scale log10(2) comes in two parts, the first a multiple of
  // 2^-12 so that its product with the exponent is exact: one rounded constant would bias every result
  // by up to |e| times its rounding. Within 3 units in the last place of the larger of the true result
  // and 1 (1 unit where |result| >= 6).
  static Float4 scaledLog10(Float4 x, float scale) noexcept {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i e = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3f2aaaab)), 23);
    const Float4 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));
    const Float4 f = m - splat(1.0f);  // exact: m is within a factor 2 of 1
    const Float4 s = f / (splat(2.0f) + f);
    const Float4 z = s * s;
    const double perNeper = scale * 0.434294481903251828;  // scale log10(e)
    Float4 p = splat(static_cast<float>(perNeper * 2.0 / 9.0));
    p = p * z + splat(static_cast<float>(perNeper * 2.0 / 7.0));
    p = p * z + splat(static_cast<float>(perNeper * 2.0 / 5.0));
    p = p * z + splat(static_cast<float>(perNeper * 2.0 / 3.0));
    p = p * z + splat(static_cast<float>(perNeper * 2.0));
    const double perOctave = scale * 0.301029995663981195;
    const float perOctaveHi = static_cast<float>(static_cast<long long>(perOctave * 4096.0) / 4096.0);
    const float perOctaveLo = static_cast<float>(perOctave - perOctaveHi);
    const Float4 octaves = _mm_cvtepi32_ps(e);
    return octaves * splat(perOctaveHi) + (octaves * splat(perOctaveLo) + s * p);
  }

  // 10^(db / 20) = 2^x per lane, x = db log2(10) / 20 limited to +-126 (the engine's gains stay within
  // +-60 dB). 2^x = 2^n 2^f with n the nearest integer and |f| <= 1/2; 2^f = 1 + f q(f), q of degree 5
  // fitted at Chebyshev nodes (within 1e-7 of 2^f in single precision, and exactly 1 at f = 0). The
  // rounding of x dominates: within 3e-7 of the C library's gain up to +-24 dB, 7e-7 up to +-60 dB.
  static Float4 dbToGain(Float4 db) noexcept {
    Float4 x = db * splat(0.16609640474f);
    x = _mm_max_ps(_mm_min_ps(x, splat(126.0f)), splat(-126.0f));
    const __m128i n = _mm_cvtps_epi32(x);
    const Float4 f = x - _mm_cvtepi32_ps(n);  // exact
    Float4 q = splat(1.545316336e-04f);
    q = q * f + splat(1.339086331e-03f);
    q = q * f + splat(9.618083015e-03f);
    q = q * f + splat(5.550356954e-02f);
    q = q * f + splat(2.402265072e-01f);
    q = q * f + splat(6.931471825e-01f);
    const Float4 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return (splat(1.0f) + f * q) * scale;
  }
  static float dbToGain(float db) noexcept { return lane0(dbToGain(splat(db))); }

  // The ratio is formed in double precision and its logarithm taken in single.
  static float powerRatioDb(double num, double den) noexcept {
    return lane0(scaledLog10(splat(static_cast<float>(num / den)), 10.0f));
  }
  static Float4 powerRatiosDb(const double* num, const double* den) noexcept {
    const Float4 low = _mm_cvtpd_ps(_mm_load_pd(num) / _mm_load_pd(den));
    const Float4 high = _mm_cvtpd_ps(_mm_load_pd(num + 2) / _mm_load_pd(den + 2));
    return scaledLog10(_mm_movelh_ps(low, high), 10.0f);
  }
};

}  // namespace oru
