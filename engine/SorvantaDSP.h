// The compressor's signal processor: look-ahead delay, detector with peak and RMS branches, soft-knee gain
// computer, two gain envelopes, automatic make-up, output stage, meters and the learn capture.
#pragma once

#include "FilterDesign.h"
#include <LearnBlock.h>
#include "SorvantaParams.h"

#include <oru/RealTime.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace oru {

// One-pole smoothing toward a target: value = target + (value - target) * coef per step.
struct Smoother {
  float value = 0.0f;
  float coef = 0.995f;
};

class SorvantaDSP {
 public:
  SorvantaDSP() = default;
  SorvantaDSP(const SorvantaDSP&) = delete;
  SorvantaDSP& operator=(const SorvantaDSP&) = delete;
  SorvantaDSP(SorvantaDSP&&) = delete;
  SorvantaDSP& operator=(SorvantaDSP&&) = delete;

  // Non-render thread. Sizes the buffers and computes every rate-dependent constant, then resets.
  void prepare(float sampleRateHz);
  // Non-render thread. Clears the signal state; constants, smoother values, makeupDb and the learn
  // capture are kept.
  void reset() noexcept;
  // Recomputes the envelope coefficients and the detector high-pass when their controls changed.
  void configure(const SorvantaParams& params) ORU_RTSAFE;
  // Processes one slice. Only the first two channels are read and written; in and out may be the same
  // buffers. Fewer than one channel or frame produces no audio.
  void process(const float* const* in, float* const* out, int channels, int frames,
               const SorvantaParams& params) ORU_RTSAFE;
  // One sample of the learn capture (magnitudes linear, grDb <= 0).
  void learnTick(float inAbs, float outAbs, float grDb, int learnHit) ORU_RTSAFE;

  // Non-render thread. Selects the C library's logarithms and powers (on) or the processor's fast
  // approximations (off, the default) from the next slice on. The fast ones stay within about 1e-6 of
  // the reference on every output sample, and give the same exact results where the reference is exact
  // (a gain of exactly 1, delta silence, the dry part of a mix); tests and benchmarks compare the two.
  void useReferenceMath(bool on) noexcept { referenceMath.store(on, std::memory_order_relaxed); }
  bool usesReferenceMath() const noexcept { return referenceMath.load(std::memory_order_relaxed); }

  // The instruction sets the per-sample loop is built for. Avx2 (VEX-encoded, the levels and ceilings
  // eight lanes wide, the cascaded filter sections side by side in four double lanes) does per lane the
  // operations Sse2, which runs on any x86-64, does, in the same order, and gives the same bits.
  enum class VectorPath { Sse2, Avx2 };
  // Non-render thread. prepare chooses the best path the processor offers; tests and benchmarks may ask
  // for another from the next slice on (Avx2 on a processor without it gives Sse2).
  void useVectorPath(VectorPath path) noexcept;
  VectorPath vectorPath() const noexcept {
    return avx2Path.load(std::memory_order_relaxed) ? VectorPath::Avx2 : VectorPath::Sse2;
  }
  static bool avx2Available() noexcept;

  // Any thread: copies the learn block (contract::kLearnBlockSize bytes) into dst without making the render
  // thread wait. The copy may combine two consecutive slices.
  void copyLearnBlock(void* dst) const noexcept;

  // Read by the plug-in class after each slice (render thread) ---------------------------------------
  float getSampleRate() const noexcept { return sampleRate; }
  int32_t getLatencySamples() const noexcept { return latencySamples; }
  float inputPeak(int channel) const noexcept { return inPeak[channel]; }
  float outputPeak() const noexcept { return outPeak; }
  float outputMeanSquare() const noexcept { return outMs; }
  float loudnessMeanSquare() const noexcept { return loudnessMs; }
  float gainReductionDb(int channel) const noexcept { return grDb[channel]; }
  int32_t overHoldSamples(int channel) const noexcept { return overHold[channel]; }
  float detectorLevelDb() const noexcept { return detLevelDb; }
  float matchGain() const noexcept { return matchGainDb; }  // wet/dry level difference, dB
  float makeupGainDb() const noexcept { return makeupDb; }

 private:
  // The controls of one slice, limited to their working ranges.
  struct BlockControls {
    float thresholdTarget, slopeTarget, kneeTarget, outputTarget, mixTarget, crest;
    bool midSide, linked, autoGain, delta, learn;
    int32_t learnHit;
  };
  // N: channels processed (1 or 2); Math: LibmMath or FastMath (EngineMath.h); kAvx2: the AVX2 form
  // (only through processFramesAvx2).
  template <int N, class Math, bool kAvx2>
  void processFrames(const float* const* in, float* const* out, int frames, const BlockControls& k) noexcept;
  // The loop's SSE2 and AVX2 forms, everything they call inlined into them.
  template <int N, class Math>
  [[gnu::flatten]] void processFramesSse2(const float* const* in, float* const* out, int frames,
                                          const BlockControls& k) noexcept;
  template <int N, class Math>
  [[gnu::target("avx2"), gnu::flatten]] void processFramesAvx2(const float* const* in, float* const* out, int frames,
                                                              const BlockControls& k) noexcept;
  template <int N>
  void processChannels(const float* const* in, float* const* out, int frames, const BlockControls& k) noexcept;

  std::atomic<bool> referenceMath{false};
  std::atomic<bool> avx2Path{false};

  // Core ----------------------------------------------------------------------------------------------
  float sampleRate = 48000.0f;
  int32_t latencySamples = 144;  // look-ahead delay and reported latency
  int32_t delayWrite = 0;
  std::vector<float> delayLine[2];  // latencySamples + 1 entries
  int32_t rmsRingLen = 1500;
  int32_t rmsPos = 0;
  int32_t rmsWindow = 960;          // samples in the detector mean-square window
  std::vector<double> rmsRing[2];   // squared detector samples
  double rmsSum[2] = {0, 0};        // running sum of the last rmsWindow ring entries
  float grPeak[2] = {0, 0};         // peak-branch envelope, dB
  float grRms[2] = {0, 0};          // RMS-branch envelope, dB
  float grDb[2] = {0, 0};           // reduction applied at the last sample, dB
  float coefAttack = 1.0f;
  float coefAttackRms = 1.0f;
  float coefReleasePeak = 0.001f;
  float coefRelease = 0.001f;
  Biquad scHpf[2][2];               // detector high-pass, two sections per channel
  bool scHpfOn = false;
  Smoother thresholdSm, slopeSm, kneeSm, outputSm, mixSm;
  int32_t detectorTap = 0;          // 0 with look-ahead, else latencySamples
  float detPeakEnv[2] = {0, 0};     // detector peak follower, linear
  float detPeakAttack = 1.0f;
  float detPeakDecay = 0.0f;
  int32_t keyAttack = -1, keyRelease = -1, keyHpf = -1, keyAutoRelease = -1, keyReleasePeak = -1;
  bool smoothersPrimed = false;

  // Automatic make-up and match measurement -----------------------------------------------------------
  float matchAlpha = 0.0f;          // 1.5 s averages
  float matchGateRelease = 0.0f;    // 300 ms
  float matchGateEnv = 0.0f;        // dry peak follower, linear
  float matchGainDb = 0.0f;         // wet-to-dry level ratio, dB
  double wetMs = 0.0;
  double dryMs = 0.0;
  Smoother makeupSm;                // smoothed make-up target, dB
  float drySlot[30] = {};           // maximum squared peak of each of the last 30 slots
  float wetSlot[30] = {};
  float dryBlockMax = 0.0f;
  float wetBlockMax = 0.0f;
  int32_t slotLen = 2400;           // 50 ms
  int32_t slotCount = 0;
  int32_t slotPos = 0;
  float dryPeakSq = 0.0f;           // sliding maxima over the last 30 slots and the open one
  float wetPeakSq = 0.0f;
  float headroomDb = 40.0f;         // make-up ceiling
  float headroomCoef = 0.0f;        // 250 ms rise
  float makeupDb = 0.0f;            // applied to the current sample

  // Metering ------------------------------------------------------------------------------------------
  Biquad kWeight[2][2];             // loudness weighting: high shelf then high-pass
  float inPeak[2] = {0, 0};
  float outPeak = 0.0f;
  float outMs = 0.0f;               // output mean square, averaged over the channels
  float loudnessMs = 0.0f;          // weighted mean square, summed over the channels
  float rmsMeterCoef = 0.0f;        // 300 ms
  float loudnessCoef = 0.0f;        // 400 ms
  float peakMeterRelease = 0.0f;    // 1.2 s
  float detLevelDb = -120.0f;
  float detFall = 0.0f;             // dB per sample
  int32_t overHold[2] = {0, 0};
  int32_t overHoldLen = 48000;

  // Learn capture (untouched by reset) ----------------------------------------------------------------
  contract::LearnBlock learnBlock = {};  // written only through relaxed atomic stores (see LearnCapture.cpp)
  std::vector<float> fineRing;      // 400 most recent fine slots
  std::vector<float> coarseRing;    // 1000 most recent coarse slots
  int32_t fineRingPos = 0, coarseRingPos = 0;
  double ovPhase = 0, finePhase = 0, coarsePhase = 0;
  double ovPeriod = 96, finePeriod = 2.4, coarsePeriod = 48;
  float ovInMax = 0.0f, ovOutMax = 0.0f;
  float ovGrMin = 0.0f;
  float fineMax = 0.0f, coarseMax = 0.0f;
  float trigFast = 0.0f;
  float trigSlow = 0.0f;
  float trigFastDecay = 0.0f;       // 5 ms
  float trigSlowCoef = 0.0f;        // 150 ms
  int32_t postFineCount = 0, postCoarseCount = 0;
  int32_t lastLearnHit = -1;
  int32_t holdOff = 0;
  bool capturing = false;
  bool armed = true;
};

}  // namespace oru
