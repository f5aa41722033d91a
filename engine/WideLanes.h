// Eight single-precision (four double-precision) lanes with AVX2, for the processor's AVX2 path only:
// every function here is compiled for AVX2 and may be called only from code compiled for it. Each one does
// per lane exactly what its four-lane twin in LaneMath.h, EngineMath.h or Coefficients.h does (same
// operations in the same order, no contraction), so both paths give the same bits.
#pragma once

#include "EngineMath.h"
#include "LaneMath.h"

#include <immintrin.h>

namespace oru {

using Float8 = __m256;
using Double4 = __m256d;

#define ORU_AVX2 [[gnu::target("avx2")]] inline

ORU_AVX2 Float8 splat8(float v) noexcept { return _mm256_set1_ps(v); }
// std::max and std::min lane by lane, as maxOf and minOf.
ORU_AVX2 Float8 maxOf(Float8 a, Float8 b) noexcept { return _mm256_max_ps(b, a); }
ORU_AVX2 Double4 maxOf(Double4 a, Double4 b) noexcept { return _mm256_max_pd(b, a); }
ORU_AVX2 Float8 select(Float8 mask, Float8 ifTrue, Float8 ifFalse) noexcept {
  return _mm256_blendv_ps(ifFalse, ifTrue, mask);
}
// The comparisons SSE2's cmpltps and cmpgtps make (false for unordered lanes).
ORU_AVX2 Float8 lessThan(Float8 a, Float8 b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
ORU_AVX2 Float8 greaterThan(Float8 a, Float8 b) noexcept { return _mm256_cmp_ps(b, a, _CMP_LT_OS); }

// FastMath::scaledLog10, eight lanes.
ORU_AVX2 Float8 scaledLog10(FastMath, Float8 x, float scale) noexcept {
  const __m256i bits = _mm256_castps_si256(x);
  const __m256i e = _mm256_srai_epi32(_mm256_sub_epi32(bits, _mm256_set1_epi32(0x3f2aaaab)), 23);
  const Float8 m = _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(e, 23)));
  const Float8 f = m - splat8(1.0f);
  const Float8 s = f / (splat8(2.0f) + f);
  const Float8 z = s * s;
  const double perNeper = scale * 0.434294481903251828;
  Float8 p = splat8(static_cast<float>(perNeper * 2.0 / 9.0));
  p = p * z + splat8(static_cast<float>(perNeper * 2.0 / 7.0));
  p = p * z + splat8(static_cast<float>(perNeper * 2.0 / 5.0));
  p = p * z + splat8(static_cast<float>(perNeper * 2.0 / 3.0));
  p = p * z + splat8(static_cast<float>(perNeper * 2.0));
  const double perOctave = scale * 0.301029995663981195;
  const float perOctaveHi = static_cast<float>(static_cast<long long>(perOctave * 4096.0) / 4096.0);
  const float perOctaveLo = static_cast<float>(perOctave - perOctaveHi);
  const Float8 octaves = _mm256_cvtepi32_ps(e);
  return octaves * splat8(perOctaveHi) + (octaves * splat8(perOctaveLo) + s * p);
}

// LibmMath::scaledLog10 on each half.
ORU_AVX2 Float8 scaledLog10(LibmMath, Float8 x, float scale) noexcept {
  const Float4 low = LibmMath::scaledLog10(_mm256_castps256_ps128(x), scale);
  const Float4 high = LibmMath::scaledLog10(_mm256_extractf128_ps(x, 1), scale);
  return _mm256_set_m128(high, low);
}

// kneeGainDb (Coefficients.h), eight lanes.
ORU_AVX2 Float8 kneeGainDb(Float8 v, Float8 slope, Float8 kneeDb) noexcept {
  const Float8 zero = _mm256_setzero_ps();
  const Float8 negSlope = _mm256_xor_ps(slope, splat8(-0.0f));
  const Float8 straight = negSlope * v;
  const Float8 t = v + kneeDb * splat8(0.5f);
  const Float8 curved = (negSlope * (t * t)) / (splat8(2.0f) * kneeDb);
  const Float8 twoV = splat8(2.0f) * v;
  const Float8 soft = select(lessThan(twoV, _mm256_xor_ps(kneeDb, splat8(-0.0f))), zero,
                             select(greaterThan(twoV, kneeDb), straight, curved));
  const Float8 hard = select(greaterThan(v, zero), straight, zero);
  return select(greaterThan(kneeDb, zero), soft, hard);
}

#undef ORU_AVX2

}  // namespace oru
