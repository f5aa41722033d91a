// The per-sample loop: smoothing, mid/side, look-ahead delay, detector, gain computer and envelopes,
// make-up, output stage, meters, learn capture and loudness.
//
// The loop is compiled once per channel count so the per-channel work unrolls, and the state it
// touches every sample lives in locals for the slice (written back at the end): the compiler cannot
// otherwise keep it in registers across the stores to the output and delay buffers.
#include "SorvantaDSP.h"

#include "Coefficients.h"
#include "MakeupStep.h"
#include "StereoSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oru {
namespace {

// A non-finite input sample is read as silence: one NaN would otherwise stay in the window sum, the
// followers and the envelopes until the next reset. Finite samples pass bit for bit.
inline float finiteOrZero(float x) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

// Peak follower with instant attack that falls toward the present magnitude u.
inline float followPeak(float peak, float u, float release) noexcept {
  return u > peak ? u : u + (peak - u) * release;
}

inline float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

// Detector levels in dB as the gain computer sees them: the peak less the crest, the window's mean
// square less 1.6 dB (formed and floored in double precision, the logarithm in single).
inline float peakLevelDb(float env, float crest) noexcept { return 20.0f * std::log10(std::max(env, 1e-7f)) - crest; }
inline float rmsLevelDb(double sum, int window) noexcept {
  return 10.0f * std::log10(static_cast<float>(std::max(sum / window, 1e-14))) - 1.6f;
}

// One sample through a section: double precision inside, rounded to single precision out.
inline float filterStep(Biquad& s, float x) noexcept { return static_cast<float>(s.step(x)); }

// Remembers the last gain computed from a dB value: most samples repeat the previous one (settled
// smoothers, no reduction), so the power is computed only when its input changes.
struct GainCache {
  float db = 0.0f;
  float gain = 1.0f;
  float operator()(float newDb) noexcept {
    if (newDb != db) {
      db = newDb;
      gain = dbToGain(newDb);
    }
    return gain;
  }
};

}  // namespace

void SorvantaDSP::process(const float* const* in, float* const* out, int channels, int frames,
                          const SorvantaParams& params) ORU_RTSAFE {
  configure(params);

  BlockControls k;
  const float ratio = params.ratio > 1.0f ? params.ratio : 1.0f;
  const float slopeTarget = ratio < 20.0f ? 1.0f - 1.0f / ratio : 0.95f;
  k.kneeTarget = limit(params.kneeDb, 0.0f, 24.0f);
  k.outputTarget = limit(params.outputDb, -12.0f, 12.0f);
  k.mixTarget = limit(params.mixPct, 0.0f, 100.0f) * 0.01f;
  k.thresholdTarget = limit(params.threshold, -48.0f, 0.0f);
  k.slopeTarget = slopeTarget;
  k.crest = limit(params.peakCrestDb, -3.0f, 12.0f);

  const int n = std::min(channels, 2);
  const bool stereo = channels >= 2;
  k.midSide = params.midSide && stereo;
  k.linked = stereo && params.stereoLink && !k.midSide;  // mid/side always runs unlinked
  k.autoGain = params.autoGain;
  k.delta = params.delta;
  k.learn = params.learn;
  k.learnHit = params.learnHit;
  detectorTap = params.lookAhead ? 0 : latencySamples;

  if (!smoothersPrimed) {  // no glide after a reset
    thresholdSm.value = k.thresholdTarget;
    slopeSm.value = k.slopeTarget;
    kneeSm.value = k.kneeTarget;
    outputSm.value = k.outputTarget;
    mixSm.value = k.mixTarget;
    smoothersPrimed = true;
  }
  if (frames < 1 || n < 1) return;
  if (delayLine[0].empty()) {  // never prepared: nothing to delay into, so the slice is silent
    for (int c = 0; c < n; ++c) std::fill(out[c], out[c] + frames, 0.0f);
    return;
  }
  if (n == 2)
    processFrames<2>(in, out, frames, k);
  else
    processFrames<1>(in, out, frames, k);
}

template <int N>
void SorvantaDSP::processFrames(const float* const* in, float* const* out, int frames,
                                const BlockControls& controls) noexcept {
  // Slice-local copies of the controls, constants and per-sample state: a store to an output or delay
  // buffer could alias any float member, so members would be reloaded on every sample.
  const BlockControls k = controls;
  const float peakAttack = detPeakAttack, peakDecay = detPeakDecay;
  const float attackPeak = coefAttack, attackRms = coefAttackRms, releasePeak = coefReleasePeak,
              releaseRms = coefRelease;
  const float meterRelease = peakMeterRelease, rmsCoef = rmsMeterCoef, lufsCoef = loudnessCoef;
  const float displayFall = detFall;
  const int32_t overLen = overHoldLen;
  Smoother threshold = thresholdSm, slope = slopeSm, knee = kneeSm, output = outputSm, mix = mixSm;
  int w = delayWrite, pos = rmsPos;
  const int delayLen = latencySamples + 1, ringLen = rmsRingLen, window = rmsWindow;
  const int tap = detectorTap;
  float* line[N];
  double* ring[N];
  double sum[N];
  float env[N], envPeak[N], envRms[N], reduction[N], inMeter[N];
  int32_t hold[N];
  Biquad hpf[N][2], kw[N][2];
  for (int c = 0; c < N; ++c) {
    line[c] = delayLine[c].data();
    ring[c] = rmsRing[c].data();
    sum[c] = rmsSum[c];
    env[c] = detPeakEnv[c];
    envPeak[c] = grPeak[c];
    envRms[c] = grRms[c];
    reduction[c] = grDb[c];
    inMeter[c] = inPeak[c];
    hold[c] = overHold[c];
    hpf[c][0] = scHpf[c][0];
    hpf[c][1] = scHpf[c][1];
    kw[c][0] = kWeight[c][0];
    kw[c][1] = kWeight[c][1];
  }
  // Both channels' sections are always designed alike, so with two channels each pair runs as one.
  StereoSection hpfPair[2] = {StereoSection::load(hpf[0][0], hpf[N - 1][0]),
                              StereoSection::load(hpf[0][1], hpf[N - 1][1])};
  StereoSection kwPair[2] = {StereoSection::load(kw[0][0], kw[N - 1][0]),
                             StereoSection::load(kw[0][1], kw[N - 1][1])};
  float displayDb = detLevelDb, outMeter = outPeak, meanSquare = outMs, loudness = loudnessMs;
  const bool hpfOn = scHpfOn;
  const float crest = k.crest;
  const float invChannels = 1.0f / static_cast<float>(N);
  // Linked, the louder channel's follower and window give both levels (the level laws rise
  // monotonically), so one logarithm per branch serves both channels.
  const bool linked = N == 2 && k.linked;
  const int levels = linked ? 1 : N;
  GainCache gainCache[N], outGain, dryGain;
  MakeupStep makeup{matchAlpha, matchGateRelease, makeupSm.coef, headroomCoef, slotLen, drySlot, wetSlot,
                    k.autoGain, matchGateEnv, matchGainDb, wetMs, dryMs, makeupSm.value, dryBlockMax,
                    wetBlockMax, slotCount, slotPos, dryPeakSq, wetPeakSq, headroomDb, makeupDb};

  // A smoother that has reached its target stays there exactly (target + 0 * coef), so while all five
  // have, their steps are skipped.
  const bool settled = threshold.value == k.thresholdTarget && slope.value == k.slopeTarget &&
                       knee.value == k.kneeTarget && output.value == k.outputTarget && mix.value == k.mixTarget;

  // The slice runs in chunks, each in stages: every stage is a short loop whose iterations the processor
  // overlaps (the logarithms and powers of neighbouring samples run side by side), where one long loop
  // body would leave them waiting on each other. Each state variable still sees its samples in order.
  constexpr int kChunk = 32;
  struct Chunk {
    float input[N][kChunk];  // as read (non-finite samples zeroed), for the input meters
    float audio[N][kChunk];  // delayed audio, left/right or mid/side
    float T[kChunk], S[kChunk], K[kChunk], O[kChunk], m[kChunk];
    float peakEnv[N][kChunk];  // detector follower, per level
    double windowSum[N][kChunk];
    float peakDb[N][kChunk], rmsDb[N][kChunk];
    float grDb[N][kChunk];
    float gain[N][kChunk];
  } ch;

  for (int start = 0; start < frames; start += kChunk) {
    const int count = std::min(kChunk, frames - start);

    // 1. Smoothing, input, mid/side, look-ahead delay, detector filter, window and follower.
    for (int j = 0; j < count; ++j) {
      const int i = start + j;
      if (!settled) {
        threshold.value = smoothStep(threshold.value, k.thresholdTarget, threshold.coef);
        slope.value = smoothStep(slope.value, k.slopeTarget, slope.coef);
        knee.value = smoothStep(knee.value, k.kneeTarget, knee.coef);
        output.value = smoothStep(output.value, k.outputTarget, output.coef);
        mix.value = smoothStep(mix.value, k.mixTarget, mix.coef);
      }
      ch.T[j] = threshold.value;
      ch.S[j] = slope.value;
      ch.K[j] = knee.value;
      ch.O[j] = output.value;
      ch.m[j] = mix.value;

      float x[N];
      for (int c = 0; c < N; ++c) x[c] = ch.input[c][j] = finiteOrZero(in[c][i]);
      if constexpr (N == 2) {
        if (k.midSide) {
          const float l = x[0], r = x[1];
          x[0] = (l + r) * 0.5f;
          x[1] = (l - r) * 0.5f;
        }
      }

      // The audio tap is always latencySamples late; look-ahead only moves the detector tap.
      const int audioIndex = w + 1 == delayLen ? 0 : w + 1;
      int detIndex = w + delayLen - tap;
      if (detIndex >= delayLen) detIndex -= delayLen;
      float d[N];
      for (int c = 0; c < N; ++c) {
        line[c][w] = x[c];
        ch.audio[c][j] = line[c][audioIndex];
        d[c] = line[c][detIndex];
      }
      w = audioIndex;

      if (hpfOn) {
        if constexpr (N == 2)
          StereoSection::cascade(hpfPair[0], hpfPair[1], d[0], d[1]);
        else
          d[0] = filterStep(hpf[0][1], filterStep(hpf[0][0], d[0]));
      }
      int leaving = pos - window;
      if (leaving < 0) leaving += ringLen;
      for (int c = 0; c < N; ++c) {
        const double q = static_cast<double>(d[c]) * static_cast<double>(d[c]);
        sum[c] = (q - ring[c][leaving]) + sum[c];
        ring[c][pos] = q;
        if (sum[c] < 0.0) sum[c] = 0.0;
        const float mag = std::fabs(d[c]);
        if (mag > env[c])
          env[c] += (mag - env[c]) * peakAttack;
        else
          env[c] *= peakDecay;
      }
      if (++pos == ringLen) pos = 0;
      if (linked) {
        ch.peakEnv[0][j] = std::max(env[0], env[N - 1]);
        ch.windowSum[0][j] = std::max(sum[0], sum[N - 1]);
      } else {
        for (int c = 0; c < N; ++c) {
          ch.peakEnv[c][j] = env[c];
          ch.windowSum[c][j] = sum[c];
        }
      }
    }

    // 2. Detector levels as the gain computer sees them.
    for (int c = 0; c < levels; ++c) {
      for (int j = 0; j < count; ++j) {
        ch.peakDb[c][j] = peakLevelDb(ch.peakEnv[c][j], crest);
        ch.rmsDb[c][j] = rmsLevelDb(ch.windowSum[c][j], window);
      }
    }

    // 3. Level display, gain computer and both envelopes; the stronger reduction wins.
    for (int j = 0; j < count; ++j) {
      float level = -120.0f;
      for (int c = 0; c < levels; ++c) level = std::max(std::max(level, ch.peakDb[c][j]), ch.rmsDb[c][j]);
      displayDb = level > displayDb ? level : displayDb - displayFall;  // falls at 20 dB per second

      const float T = ch.T[j], S = ch.S[j], K = ch.K[j];
      for (int c = 0; c < levels; ++c) {
        const float tP = std::max(-60.0f, kneeGainDb(ch.peakDb[c][j] - T, S, K));
        const float tR = std::max(-60.0f, kneeGainDb(ch.rmsDb[c][j] - T, S, K));
        envPeak[c] = envelopeStep(envPeak[c], tP, attackPeak, releasePeak);
        envRms[c] = envelopeStep(envRms[c], tR, attackRms, releaseRms);
        ch.grDb[c][j] = std::min(envPeak[c], envRms[c]);
      }
      if (linked) ch.grDb[N - 1][j] = ch.grDb[0][j];
    }
    for (int c = 0; c < levels; ++c)
      for (int j = 0; j < count; ++j) ch.gain[c][j] = gainCache[c](ch.grDb[c][j]);
    if (linked)
      for (int j = 0; j < count; ++j) ch.gain[N - 1][j] = ch.gain[0][j];

    // 4. Wet and dry, make-up, output with mix or delta, meters, learn capture, loudness.
    for (int j = 0; j < count; ++j) {
      const int i = start + j;
      float wet[N], dry[N];
      for (int c = 0; c < N; ++c) {
        wet[c] = ch.audio[c][j] * ch.gain[c][j];
        dry[c] = ch.audio[c][j];
      }
      if constexpr (N == 2) {
        if (k.midSide) {
          const float w0 = wet[0], w1 = wet[1];
          wet[0] = w0 + w1;
          wet[1] = w0 - w1;
          dry[0] = ch.audio[0][j] + ch.audio[1][j];
          dry[1] = ch.audio[0][j] - ch.audio[1][j];
        }
      }

      float pd = 0.0f, pw = 0.0f;
      for (int c = 0; c < N; ++c) {
        pd = std::max(pd, dry[c] * dry[c]);
        pw = std::max(pw, wet[c] * wet[c]);
      }
      makeup.step(pd, pw);

      // Make-up and output gain on the wet signal; the dry part of a parallel mix gets the output gain
      // only. Delta plays what the compressor removes.
      const float O = ch.O[j], m = ch.m[j];
      const float total = makeup.makeupDb + O;
      const float gOut = std::fabs(total) < 0.00001f ? 1.0f : outGain(total);
      const float gDry = dryGain(O);
      float y[N];
      float outAbs = 0.0f;
      for (int c = 0; c < N; ++c) {
        if (k.delta) {
          y[c] = dry[c] - wet[c];
        } else {
          y[c] = wet[c] * gOut;
          if (m < 0.9999f) y[c] = m * (wet[c] * gOut - dry[c] * gDry) + dry[c] * gDry;
        }
        out[c][i] = y[c];

        // Meters of this channel, after its sample is stored.
        inMeter[c] = followPeak(inMeter[c], std::fabs(ch.input[c][j]), meterRelease);
        const float v = std::fabs(y[c]);
        outMeter = followPeak(outMeter, v, meterRelease);
        if (v >= 0.989f)
          hold[c] = overLen;
        else if (hold[c] > 0)
          --hold[c];
        meanSquare = ((y[c] * y[c] - meanSquare) * rmsCoef) * invChannels + meanSquare;
        outAbs = std::max(outAbs, v);
      }
      // Loudness: each channel's weighted square, channel 0 first.
      float weighted = 0.0f;
      if constexpr (N == 2) {
        float k0 = y[0], k1 = y[1];
        StereoSection::cascade(kwPair[0], kwPair[1], k0, k1);
        weighted += k0 * k0;
        weighted += k1 * k1;
      } else {
        const float kWeighted = filterStep(kw[0][1], filterStep(kw[0][0], y[0]));
        weighted += kWeighted * kWeighted;
      }

      if (k.learn) {
        float inAbs = 0.0f;
        for (int c = 0; c < N; ++c) inAbs = std::max(inAbs, std::fabs(dry[c]));
        learnTick(inAbs, outAbs, std::min(ch.grDb[0][j], ch.grDb[N - 1][j]), k.learnHit);
      }

      loudness += (weighted - loudness) * lufsCoef;
    }
    for (int c = 0; c < N; ++c) reduction[c] = ch.grDb[c][count - 1];
  }

  thresholdSm = threshold;
  slopeSm = slope;
  kneeSm = knee;
  outputSm = output;
  mixSm = mix;
  delayWrite = w;
  rmsPos = pos;
  if constexpr (N == 2) {
    for (int j = 0; j < 2; ++j) {
      hpfPair[j].store(hpf[0][j], hpf[1][j]);
      kwPair[j].store(kw[0][j], kw[1][j]);
    }
  }
  for (int c = 0; c < N; ++c) {
    rmsSum[c] = sum[c];
    detPeakEnv[c] = env[c];
    grPeak[c] = envPeak[c];
    grRms[c] = envRms[c];
    grDb[c] = reduction[c];
    inPeak[c] = inMeter[c];
    overHold[c] = hold[c];
    scHpf[c][0] = hpf[c][0];
    scHpf[c][1] = hpf[c][1];
    kWeight[c][0] = kw[c][0];
    kWeight[c][1] = kw[c][1];
  }
  detLevelDb = displayDb;
  outPeak = outMeter;
  outMs = meanSquare;
  loudnessMs = loudness;
  makeup.finish();
  matchGateEnv = makeup.matchGateEnv;
  matchGainDb = makeup.matchGainDb;
  wetMs = makeup.wetMs;
  dryMs = makeup.dryMs;
  makeupSm.value = makeup.makeupValue;
  dryBlockMax = makeup.dryBlockMax;
  wetBlockMax = makeup.wetBlockMax;
  slotCount = makeup.slotCount;
  slotPos = makeup.slotPos;
  dryPeakSq = makeup.dryPeakSq;
  wetPeakSq = makeup.wetPeakSq;
  headroomDb = makeup.headroomDb;
  makeupDb = makeup.makeupDb;
}

template void SorvantaDSP::processFrames<1>(const float* const*, float* const*, int, const BlockControls&) noexcept;
template void SorvantaDSP::processFrames<2>(const float* const*, float* const*, int, const BlockControls&) noexcept;

}  // namespace oru
