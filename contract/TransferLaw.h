// The compressor's static law: how much a level above the threshold is reduced, for the ratio and the soft
// knee. The engine's gain computer and the panel's transfer graph both evaluate it; the engine in single
// precision (its four-lane form gives these bits lane by lane), the graph in double.
#pragma once

namespace contract {

// Slope of the reduction above the knee, 1 - 1/ratio, for a ratio raised to at least 1; at and above 20:1
// exactly 0.95, the slope of the top of the range.
template <class T>
constexpr T transferSlope(T ratio) noexcept {
  const T r = ratio > T(1) ? ratio : T(1);
  return r < T(20) ? T(1) - T(1) / r : T(0.95);
}

// Target gain change in dB (0 or negative) for an overshoot v = level - threshold (dB), with the knee of
// kneeDb centred on the threshold: below the knee nothing, above it -slope * v, and within it the parabola
// -slope * (v + K/2)^2 / (2K) that meets both lines.
template <class T>
constexpr T kneeGainDb(T v, T slope, T kneeDb) noexcept {
  if (kneeDb > T(0)) {
    if (T(2) * v < -kneeDb) return T(0);
    if (T(2) * v > kneeDb) return -slope * v;
    const T t = v + kneeDb / T(2);
    return -slope * (t * t) / (T(2) * kneeDb);
  }
  return v > T(0) ? -slope * v : T(0);
}

// The static curve: output level (dB) for a steady input level (dB).
template <class T>
constexpr T transferOutputDb(T inputDb, T thresholdDb, T ratio, T kneeDb) noexcept {
  return inputDb + kneeGainDb(inputDb - thresholdDb, transferSlope(ratio), kneeDb);
}

static_assert(kneeGainDb(-4.0f, 0.5f, 8.0f) == 0.0f);
static_assert(kneeGainDb(4.0f, 0.5f, 8.0f) == -2.0f);
static_assert(transferSlope(20.0f) == 0.95f && transferSlope(0.5f) == 0.0f);

}  // namespace contract
