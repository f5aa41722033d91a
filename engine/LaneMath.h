// Four single-precision (or two double-precision) lanes with SSE2, the x86-64 baseline. Each helper does
// per lane exactly what the scalar expression it names does (same operations in the same order, no
// contraction), so code written with them gives the scalar code's bits.
#pragma once

#include <emmintrin.h>

namespace oru {

using Float4 = __m128;   // GCC allows + - * / on these, lane by lane
using Double2 = __m128d;

// std::max(a, b) and std::min(a, b) lane by lane, including NaN and signed zeros: the SSE2 forms return
// their second operand unless the comparison of the first against it holds.
inline Float4 maxOf(Float4 a, Float4 b) noexcept { return _mm_max_ps(b, a); }
inline Float4 minOf(Float4 a, Float4 b) noexcept { return _mm_min_ps(b, a); }
inline Double2 maxOf(Double2 a, Double2 b) noexcept { return _mm_max_pd(b, a); }

// mask ? ifTrue : ifFalse, with mask lanes all ones or all zeros (a comparison's result).
inline Float4 select(Float4 mask, Float4 ifTrue, Float4 ifFalse) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}
inline Double2 select(Double2 mask, Double2 ifTrue, Double2 ifFalse) noexcept {
  return _mm_or_pd(_mm_and_pd(mask, ifTrue), _mm_andnot_pd(mask, ifFalse));
}

inline Float4 splat(float v) noexcept { return _mm_set1_ps(v); }
inline Float4 absOf(Float4 v) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline float lane0(Float4 v) noexcept { return _mm_cvtss_f32(v); }

// Two adjacent floats into lanes 0 and 1 (lanes 2 and 3 zero), and lanes 0 and 1 back out.
// (__m64 may alias anything, so these are clean under strict aliasing.)
inline Float4 loadPair(const float* p) noexcept {
  return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
}
inline void storePair(float* p, Float4 v) noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

}  // namespace oru
