// One sample of the match measurement, the make-up ceiling and the make-up gain, on slice-local copies
// of the processor's fields (the loop keeps them in registers; SorvantaDSP loads and stores them).
#pragma once

#include "Coefficients.h"

#include <algorithm>
#include <cmath>

namespace oru {

inline float matchDb(double wetMeanSquare, double dryMeanSquare) noexcept {
  return static_cast<float>(10.0 * std::log10(wetMeanSquare / dryMeanSquare));
}

struct MakeupStep {
  // Constants of the slice.
  float matchAlpha, matchGateRelease, makeupCoef, headroomCoef;
  int32_t slotLen;
  float* drySlot;  // 30 slot maxima each
  float* wetSlot;
  bool autoGain;
  // State.
  float matchGateEnv, matchGainDb;
  double wetMs, dryMs;
  float makeupValue;  // the make-up smoother's value, dB
  float dryBlockMax, wetBlockMax;
  int32_t slotCount, slotPos;
  float dryPeakSq, wetPeakSq;
  float headroomDb, makeupDb;
  // Memo: the ceiling's logarithm is taken only when the sliding maxima move, and without AUTO GAIN
  // the match (read only by its meter, after the slice) only once per slice.
  float ceilingDryPeakSq = -1.0f, ceilingWetPeakSq = -1.0f;  // -1 matches no real maximum
  float ceilingDb = 40.0f;
  double pendingWetMs = 0, pendingDryMs = 0;
  bool matchPending = false;

  // pd, pw: the largest squared dry and wet sample of this frame.
  void step(float pd, float pw) noexcept {
    // The match measurement follows only while the dry signal is above about -50 dBFS.
    const float x = std::sqrt(pd);
    matchGateEnv = x > matchGateEnv ? x : x + (matchGateEnv - x) * matchGateRelease;
    if (matchGateEnv > 0.00316f) {
      wetMs += (pw - wetMs) * matchAlpha;
      dryMs += (pd - dryMs) * matchAlpha;
      if (wetMs > 1e-12 && dryMs > 1e-12) {
        if (autoGain) {
          matchGainDb = matchDb(wetMs, dryMs);
        } else {
          pendingWetMs = wetMs;
          pendingDryMs = dryMs;
          matchPending = true;
        }
      }
    }

    // Sliding peak maxima over 30 slots of 50 ms plus the open slot.
    dryBlockMax = std::max(dryBlockMax, pd);
    wetBlockMax = std::max(wetBlockMax, pw);
    if (++slotCount >= slotLen) {
      drySlot[slotPos] = dryBlockMax;
      wetSlot[slotPos] = wetBlockMax;
      slotPos = slotPos + 1 == 30 ? 0 : slotPos + 1;
      slotCount = 0;
      dryBlockMax = wetBlockMax = 0.0f;
      dryPeakSq = *std::max_element(drySlot, drySlot + 30);
      wetPeakSq = *std::max_element(wetSlot, wetSlot + 30);
    }
    dryPeakSq = std::max(dryPeakSq, pd);
    wetPeakSq = std::max(wetPeakSq, pw);

    // Ceiling: the made-up wet peak may rise to the dry peak or to -1 dBFS, whichever is higher.
    if (dryPeakSq != ceilingDryPeakSq || wetPeakSq != ceilingWetPeakSq) {
      ceilingDryPeakSq = dryPeakSq;
      ceilingWetPeakSq = wetPeakSq;
      ceilingDb = wetPeakSq > 1e-12f ? 10.0f * std::log10(std::max(dryPeakSq, 0.7943f) / wetPeakSq) : 40.0f;
    }
    if (headroomDb > ceilingDb)
      headroomDb = ceilingDb;
    else
      headroomDb += (ceilingDb - headroomDb) * headroomCoef;

    if (autoGain) {
      makeupValue = smoothStep(makeupValue, limit(-matchGainDb, -40.0f, 40.0f), makeupCoef);
      makeupDb = std::min(std::max(headroomDb, 0.0f), makeupValue);
    } else {
      makeupValue = smoothStep(makeupValue, 0.0f, makeupCoef);  // fades out over about 80 ms
      makeupDb = makeupValue;
    }
  }

  // After the slice: the match of the last sample that updated it.
  void finish() noexcept {
    if (matchPending) matchGainDb = matchDb(pendingWetMs, pendingDryMs);
  }
};

}  // namespace oru
