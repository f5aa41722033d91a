// The match measurement, the make-up ceiling and the make-up gain over one chunk of frames, on
// slice-local copies of the processor's fields (SorvantaDSP loads and stores them around the slice).
//
// A chunk runs in three passes so that the logarithms of neighbouring samples overlap instead of waiting
// on each other: measure (gate, averages, sliding peak maxima, in order), then the logarithms of every
// frame (ceiling and match, independent of one another), then apply (ceiling rise and make-up smoothing,
// in order). Each state variable still sees its samples in order.
#pragma once

#include "Coefficients.h"
#include "LaneMath.h"
#include "WideLanes.h"

#include <algorithm>
#include <cstdint>

namespace oru {

// Per-frame values handed between the passes; kFrames is the chunk length.
template <int kFrames>
struct MakeupScratch {
  alignas(16) float dryPeakSq[kFrames];  // sliding maxima after the frame
  alignas(16) float wetPeakSq[kFrames];
  alignas(16) float ceilingDb[kFrames];
  // With AUTO GAIN only: the averages a fresh match is taken from (1 when not fresh), their match, and
  // whether the frame updated it.
  alignas(16) double matchWet[kFrames];
  alignas(16) double matchDry[kFrames];
  alignas(16) float matchDb[kFrames];
  bool matchFresh[kFrames];
};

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
  // Without AUTO GAIN the match is read only by its meter, after the slice: only the last fresh pair of
  // averages is kept, and its logarithm taken once.
  double pendingWetMs = 0, pendingDryMs = 0;
  bool matchPending = false;

  // Pass 1. pd, pw: the largest squared dry and wet sample of each frame; gateIn: sqrt(pd).
  template <int kFrames>
  void measure(const float* pd, const float* pw, const float* gateIn, int count,
               MakeupScratch<kFrames>& s) noexcept {
    // The wet and the dry side by side: lane 0 wet, lane 1 dry.
    float gate = matchGateEnv;
    Double2 averages = _mm_setr_pd(wetMs, dryMs);
    Float4 maxima = _mm_setr_ps(wetBlockMax, dryBlockMax, 0.0f, 0.0f);
    Float4 peaks = _mm_setr_ps(wetPeakSq, dryPeakSq, 0.0f, 0.0f);
    int32_t counted = slotCount;
    Double2 last = _mm_setr_pd(pendingWetMs, pendingDryMs);
    bool pending = matchPending;
    const float release = matchGateRelease;
    const Double2 alpha = _mm_set1_pd(matchAlpha);
    for (int j = 0; j < count; ++j) {
      const Float4 squares = _mm_unpacklo_ps(_mm_load_ss(pw + j), _mm_load_ss(pd + j));
      // The match measurement follows only while the dry signal is above about -50 dBFS. The gate is a
      // peak follower: x when x > gate, else the decayed value, which is then never below x.
      const float x = gateIn[j];
      gate = std::max(x, x + (gate - x) * release);
      bool fresh = false;
      if (gate > 0.00316f) {
        averages = averages + (_mm_cvtps_pd(squares) - averages) * alpha;
        fresh = _mm_movemask_pd(_mm_cmpgt_pd(averages, _mm_set1_pd(1e-12))) == 0b11;
      }
      if (autoGain) {  // every fresh match is applied
        s.matchFresh[j] = fresh;
        _mm_storel_pd(s.matchWet + j, fresh ? averages : _mm_set1_pd(1.0));
        _mm_storeh_pd(s.matchDry + j, fresh ? averages : _mm_set1_pd(1.0));
      } else if (fresh) {  // only the meter reads the match, after the slice
        last = averages;
        pending = true;
      }

      // Sliding peak maxima over 30 slots of 50 ms plus the open slot.
      maxima = maxOf(maxima, squares);
      if (++counted >= slotLen) {
        alignas(16) float closed[4];
        _mm_store_ps(closed, maxima);
        wetSlot[slotPos] = closed[0];
        drySlot[slotPos] = closed[1];
        slotPos = slotPos + 1 == 30 ? 0 : slotPos + 1;
        counted = 0;
        maxima = _mm_setzero_ps();
        peaks = _mm_setr_ps(*std::max_element(wetSlot, wetSlot + 30), *std::max_element(drySlot, drySlot + 30),
                            0.0f, 0.0f);
      }
      peaks = maxOf(peaks, squares);
      _mm_store_ss(s.wetPeakSq + j, peaks);
      _mm_store_ss(s.dryPeakSq + j, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    alignas(16) float lanes[4];
    alignas(16) double wide[2];
    matchGateEnv = gate;
    _mm_store_pd(wide, averages);
    wetMs = wide[0];
    dryMs = wide[1];
    _mm_store_ps(lanes, maxima);
    wetBlockMax = lanes[0];
    dryBlockMax = lanes[1];
    _mm_store_ps(lanes, peaks);
    wetPeakSq = lanes[0];
    dryPeakSq = lanes[1];
    slotCount = counted;
    _mm_store_pd(wide, last);
    pendingWetMs = wide[0];
    pendingDryMs = wide[1];
    matchPending = pending;
  }

  // Pass 2, over whole groups of four frames (padded: count rounded up to a multiple of 4). The ceiling
  // lets the made-up wet peak rise to the dry peak or to -1 dBFS, whichever is higher.
  template <class Math, int kFrames>
  void levels(int padded, MakeupScratch<kFrames>& s) const noexcept {
    levelsFrom<Math>(0, padded, s);
  }
  // The ceilings from frame from on (a multiple of 4), the matches of every frame.
  template <class Math, int kFrames>
  void levelsFrom(int from, int padded, MakeupScratch<kFrames>& s) const noexcept {
    for (int j = from; j < padded; j += 4) {
      const Float4 wet = _mm_load_ps(s.wetPeakSq + j);
      const Float4 ratio = maxOf(_mm_load_ps(s.dryPeakSq + j), splat(0.7943f)) / wet;
      const Float4 ceiling = select(_mm_cmpgt_ps(wet, splat(1e-12f)), Math::scaledLog10(ratio, 10.0f), splat(40.0f));
      _mm_store_ps(s.ceilingDb + j, ceiling);
    }
    if (autoGain) {
      for (int j = 0; j < padded; j += 4)
        _mm_store_ps(s.matchDb + j, Math::powerRatiosDb(s.matchWet + j, s.matchDry + j));
    }
  }

  // Pass 2 with the ceilings eight frames at a time (AVX2 path), lane for lane the same operations.
  template <class Math, int kFrames>
  [[gnu::target("avx2")]] void levelsWide(int padded, MakeupScratch<kFrames>& s) const noexcept {
    int j = 0;
    for (; j + 8 <= padded; j += 8) {
      const Float8 wet = _mm256_loadu_ps(s.wetPeakSq + j);
      const Float8 ratio = maxOf(_mm256_loadu_ps(s.dryPeakSq + j), splat8(0.7943f)) / wet;
      _mm256_storeu_ps(s.ceilingDb + j, select(greaterThan(wet, splat8(1e-12f)), scaledLog10(Math{}, ratio, 10.0f),
                                               splat8(40.0f)));
    }
    levelsFrom<Math>(j, padded, s);  // the rest of the ceilings, and the matches, four at a time
  }

  // Pass 3, one frame per step, so that it can run beside another stage's frames. out: the make-up
  // applied to each frame, dB. kAutoGain: the slice's AUTO GAIN (autoGain), as a constant of the loop.
  template <int kFrames, bool kAutoGain>
  struct Apply {
    MakeupStep& m;
    const MakeupScratch<kFrames>& s;
    float* out;
    float headroom = m.headroomDb, value = m.makeupValue, match = m.matchGainDb;
    const float rise = m.headroomCoef, coef = m.makeupCoef;

    static constexpr int kStartSteps = 1;
    void stepStart(int j) noexcept { step(j); }
    void step(int j) noexcept {
      const float ceiling = s.ceilingDb[j];
      if (headroom > ceiling)
        headroom = ceiling;
      else
        headroom += (ceiling - headroom) * rise;
      if constexpr (kAutoGain) {
        if (s.matchFresh[j]) match = s.matchDb[j];
        value = smoothStep(value, limit(-match, -40.0f, 40.0f), coef);
        out[j] = std::min(std::max(headroom, 0.0f), value);
      } else {
        value = smoothStep(value, 0.0f, coef);  // fades out over about 80 ms
        out[j] = value;
      }
    }

    void finish(int count) noexcept {
      m.headroomDb = headroom;
      m.makeupValue = value;
      m.matchGainDb = match;
      if (count > 0) m.makeupDb = out[count - 1];
    }
  };

  // After the slice: without AUTO GAIN, the match of the last frame that updated it.
  template <class Math>
  void finish() noexcept {
    if (!autoGain && matchPending) matchGainDb = Math::powerRatioDb(pendingWetMs, pendingDryMs);
  }
};

}  // namespace oru
