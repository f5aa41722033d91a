// Coefficient and law helpers of the engine, all in single precision as the engine computes them.
#pragma once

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

// Soft-knee gain computer: the target reduction in dB (0 or negative) for an overshoot v = level minus
// threshold (dB), with slope = 1 - 1/ratio and a knee of kneeDb centred on the threshold.
inline float kneeGainDb(float v, float slope, float kneeDb) noexcept {
  if (kneeDb > 0.0f) {
    if (2.0f * v < -kneeDb) return 0.0f;
    if (2.0f * v > kneeDb) return -slope * v;
    const float t = v + kneeDb / 2.0f;
    return -slope * (t * t) / (2.0f * kneeDb);
  }
  return v > 0.0f ? -slope * v : 0.0f;
}

// One envelope step in dB toward target t: attack coefficient while more reduction is wanted. An envelope
// that has come within 1e-6 dB of no reduction snaps to exactly 0, so the gain becomes exactly 1.
inline float envelopeStep(float e, float t, float attack, float release) noexcept {
  e = e + (t - e) * (e > t ? attack : release);
  if (t >= 0.0f && e > -0.000001f) e = 0.0f;
  return e;
}

inline float smoothStep(float value, float target, float coef) noexcept {
  return target + (value - target) * coef;
}

}  // namespace oru
