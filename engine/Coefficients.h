// Coefficient and law helpers of the engine, all in single precision as the engine computes them. The
// laws the loop applies four lanes at a time have lane twins that give the scalar form's bits per lane.
#pragma once

#include "LaneMath.h"

#include <Parameters.h>
#include <TransferLaw.h>

#include <cmath>

namespace oru {

// Per-sample factor of an exponential decay with time constant seconds at fs Hz.
inline float decayFactor(float seconds, float fs) noexcept { return std::exp(-1.0f / (seconds * fs)); }

// Step coefficient c of a one-pole follower y += (x - y) * c with time constant seconds.
inline float onePoleCoef(float seconds, float fs) noexcept { return 1.0f - decayFactor(seconds, fs); }

// Envelope coefficient with the time constant floored at 1 us, so a zero time never divides by zero.
inline float envelopeCoef(float seconds, float fs) noexcept {
  return onePoleCoef(seconds > 1e-6f ? seconds : 1e-6f, fs);
}

// A count derived from a rate that must be at least one sample.
inline int atLeastOne(long samples) noexcept { return samples < 2 ? 1 : static_cast<int>(samples); }

// At least lo, then at most hi; a NaN becomes lo, so a broken control can never reach the signal path.
inline float limit(float v, float lo, float hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// A control held to its parameter's range, the engine's working range of that control.
inline float limitToParam(uint32_t id, float v) noexcept {
  return limit(v, contract::kParams[id].minValue, contract::kParams[id].maxValue);
}

// Soft-knee gain computer: the product's static law (contract/TransferLaw.h) in single precision, for an
// overshoot v = level minus threshold (dB), with slope = 1 - 1/ratio and a knee of kneeDb on the threshold.
using contract::kneeGainDb;

// The same law four lanes at a time, every branch computed and the right one selected: bit for bit the
// scalar form in each lane.
inline Float4 kneeGainDb(Float4 v, Float4 slope, Float4 kneeDb) noexcept {
  const Float4 zero = _mm_setzero_ps();
  const Float4 negSlope = _mm_xor_ps(slope, splat(-0.0f));
  const Float4 straight = negSlope * v;
  const Float4 t = v + kneeDb * splat(0.5f);  // kneeDb / 2 exactly
  const Float4 curved = (negSlope * (t * t)) / (splat(2.0f) * kneeDb);
  const Float4 twoV = splat(2.0f) * v;
  const Float4 soft = select(_mm_cmplt_ps(twoV, _mm_xor_ps(kneeDb, splat(-0.0f))), zero,
                             select(_mm_cmpgt_ps(twoV, kneeDb), straight, curved));
  const Float4 hard = select(_mm_cmpgt_ps(v, zero), straight, zero);
  return select(_mm_cmpgt_ps(kneeDb, zero), soft, hard);
}

// One envelope step in dB toward target t: attack coefficient while more reduction is wanted. An envelope
// that has come within 1e-6 dB of no reduction snaps to exactly 0, so the gain becomes exactly 1.
inline float envelopeStep(float e, float t, float attack, float release) noexcept {
  e = e + (t - e) * (e > t ? attack : release);
  if (t >= 0.0f && e > -0.000001f) e = 0.0f;
  return e;
}

// The same four lanes at a time.
inline Float4 envelopeStep(Float4 e, Float4 t, Float4 attack, Float4 release) noexcept {
  e = e + (t - e) * select(_mm_cmpgt_ps(e, t), attack, release);
  return _mm_andnot_ps(_mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), _mm_cmpgt_ps(e, splat(-0.000001f))), e);
}

inline float smoothStep(float value, float target, float coef) noexcept {
  return target + (value - target) * coef;
}

}  // namespace oru
