// The per-sample loop: smoothing, mid/side, look-ahead delay, detector, gain computer and envelopes,
// make-up, output stage, meters, learn capture and loudness.
//
// The loop is compiled once per channel count and math policy (EngineMath.h). A slice runs in chunks of
// 32 frames, each in short stages. Stages with a recursion (filters, followers, envelopes, averages) run
// frame by frame with their state in locals, the processor overlapping the iterations where it can; the
// others (input, levels, gain computer, gains, wet and dry, output) take four frames at a time with
// SSE2. Every state variable still sees its samples in order and every lane does what the scalar
// expression does, so with LibmMath the results are the plain scalar computation's bits.
#include "SorvantaDSP.h"

#include "Coefficients.h"
#include "EngineMath.h"
#include "LaneMath.h"
#include "MakeupStep.h"
#include "StereoSection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace oru {
namespace {

constexpr int kChunk = 32;

// One chunk's frames between the stages; rows of channel 1 are unused with one channel. Vector stages
// run over the frame count rounded up to four; the lanes beyond it hold finite leftovers and are never
// written out.
struct Chunk {
  alignas(16) float input[2][kChunk];  // as read (non-finite samples zeroed), for the input meters
  alignas(16) float x[2][kChunk];      // mid and side, into the delay
  alignas(16) float audio[2][kChunk];  // delayed audio, left/right or mid/side
  alignas(16) float T[kChunk], S[kChunk], K[kChunk], O[kChunk], m[kChunk];  // smoothed controls
  alignas(16) float env[2 * kChunk];     // detector followers, channels interleaved
  alignas(16) double sum[2 * kChunk];    // window sums, channels interleaved
  alignas(16) float level[kChunk];       // what the detector level display follows
  alignas(16) float target[4 * kChunk];  // per frame: peak and RMS targets (then channel 1's), dB
  alignas(16) float grDb[2][kChunk];
  alignas(16) float gain[2][kChunk];
  alignas(16) float wet[2][kChunk], dry[2][kChunk];
  alignas(16) float pd[kChunk], pw[kChunk], gateIn[kChunk];  // squared peaks of the frame, sqrt(pd)
  alignas(16) float makeupDb[kChunk];
  alignas(16) float gOut[kChunk], gDry[kChunk];
  alignas(16) float y[2][kChunk];
  MakeupScratch<kChunk> makeup;
};

using ChannelRows = const float (*)[kChunk];  // rows [channel][frame] of a Chunk

// Input samples beyond +-1e30 (600 dB above full scale) are read as +-1e30: near the float limit a
// filter's gain, a mid/side sum or a make-up gain would round a sample to infinity, which then stays in
// the sections' state as NaN for good. No real signal comes near.
constexpr float kInputLimit = 1e30f;

// A non-finite input sample is read as silence: one NaN would otherwise stay in the window sum, the
// followers and the envelopes until the next reset. Finite samples within the limit pass bit for bit.
inline Float4 readSample(Float4 x) noexcept {
  const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7f800000));
  const Float4 finite = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7f800000))), x);
  return _mm_max_ps(splat(-kInputLimit), _mm_min_ps(splat(kInputLimit), finite));
}

// Peak follower with instant attack that falls toward the present magnitude u.
inline float followPeak(float peak, float u, float release) noexcept {
  return u > peak ? u : u + (peak - u) * release;
}

// The gain computer's target for a level, lane by lane: at most 60 dB of reduction.
inline Float4 kneeTarget(Float4 level, Float4 T, Float4 S, Float4 K) noexcept {
  return maxOf(splat(-60.0f), kneeGainDb(level - T, S, K));
}

// The last exact (C library) gain computed from a dB value: most frames repeat the previous one.
struct GainCache {
  float db = 0.0f;
  float gain = 1.0f;
  float operator()(float newDb) noexcept {
    if (newDb != db) {
      db = newDb;
      gain = LibmMath::dbToGain(newDb);
    }
    return gain;
  }
};

// Input and mid/side -------------------------------------------------------------------------------------

// Returns the rows that go into the delay: the input itself, or its mid and side.
template <int N>
ChannelRows readInput(const float* const* in, int start, int count, int padded, bool midSide, Chunk& ch) noexcept {
  for (int c = 0; c < N; ++c) {
    const float* src = in[c] + start;
    int j = 0;
    for (; j + 4 <= count; j += 4) _mm_store_ps(ch.input[c] + j, readSample(_mm_loadu_ps(src + j)));
    for (; j < count; ++j) ch.input[c][j] = lane0(readSample(_mm_set_ss(src[j])));
  }
  if (N == 1 || !midSide) return ch.input;
  for (int j = 0; j < padded; j += 4) {
    const Float4 l = _mm_load_ps(ch.input[0] + j), r = _mm_load_ps(ch.input[N - 1] + j);
    _mm_store_ps(ch.x[0] + j, (l + r) * splat(0.5f));
    _mm_store_ps(ch.x[N - 1] + j, (l - r) * splat(0.5f));
  }
  return ch.x;
}

// Delay and detector ---------------------------------------------------------------------------------------

struct DetectorState {
  float* line[2];
  double* ring[2];
  int w, pos, delayLen, ringLen, window, tap;
  bool hpfOn;
  StereoSection hpf[2];
  Double2 sum;  // channels 0 and 1
  Float4 env;   // lanes 0 and 1
  float peakAttack, peakDecay;
};

// The look-ahead delay (the audio tap is always latencySamples late; look-ahead only moves the
// detector tap), the detector filter, the window sum and the peak follower. With one channel lane 1
// repeats channel 0 and writes the same values to the same places.
template <int N>
void runDetector(DetectorState& s, ChannelRows x, Chunk& ch, int count) noexcept {
  float* const line0 = s.line[0];
  float* const line1 = s.line[N - 1];
  double* const ring0 = s.ring[0];
  double* const ring1 = s.ring[N - 1];
  const int delayLen = s.delayLen, ringLen = s.ringLen, window = s.window, tap = s.tap;
  const bool hpfOn = s.hpfOn;
  int w = s.w, pos = s.pos;
  StereoSection first = s.hpf[0], second = s.hpf[1];
  Double2 sum = s.sum;
  Float4 env = s.env;
  const Float4 attack = splat(s.peakAttack), decay = splat(s.peakDecay);
  const Double2 zero = _mm_setzero_pd();
  for (int j = 0; j < count; ++j) {
    const int audioIndex = w + 1 == delayLen ? 0 : w + 1;
    int detIndex = w + delayLen - tap;
    if (detIndex >= delayLen) detIndex -= delayLen;
    line0[w] = x[0][j];
    if constexpr (N == 2) line1[w] = x[1][j];
    ch.audio[0][j] = line0[audioIndex];
    if constexpr (N == 2) ch.audio[1][j] = line1[audioIndex];
    Float4 d = _mm_unpacklo_ps(_mm_load_ss(line0 + detIndex), _mm_load_ss(line1 + detIndex));
    w = audioIndex;

    if (hpfOn) d = StereoSection::cascade(first, second, d);
    int leaving = pos - window;
    if (leaving < 0) leaving += ringLen;
    const Double2 wide = _mm_cvtps_pd(d);
    const Double2 q = wide * wide;
    sum = (q - _mm_loadh_pd(_mm_load_sd(ring0 + leaving), ring1 + leaving)) + sum;
    _mm_storel_pd(ring0 + pos, q);
    _mm_storeh_pd(ring1 + pos, q);
    sum = _mm_andnot_pd(_mm_cmplt_pd(sum, zero), sum);  // a negative sum from rounding becomes 0
    if (++pos == ringLen) pos = 0;

    const Float4 mag = absOf(d);
    env = select(_mm_cmpgt_ps(mag, env), env + (mag - env) * attack, env * decay);
    storePair(ch.env + 2 * j, env);
    _mm_store_pd(ch.sum + 2 * j, sum);
  }
  s.w = w;
  s.pos = pos;
  s.hpf[0] = first;
  s.hpf[1] = second;
  s.sum = sum;
  s.env = env;
}

// Levels and gain computer ---------------------------------------------------------------------------------

// Detector levels in dB as the gain computer sees them: the peak less the crest, the window's mean
// square less 1.6 dB (formed and floored in double precision, the logarithm in single).
template <class Math>
inline Float4 peakLevelDb(Float4 env, float crest) noexcept {
  return Math::scaledLog10(maxOf(env, splat(1e-7f)), 20.0f) - splat(crest);
}
template <class Math>
inline Float4 rmsLevelDb(Double2 sumsLow, Double2 sumsHigh, Double2 window) noexcept {
  const Double2 floor = _mm_set1_pd(1e-14);
  const Float4 low = _mm_cvtpd_ps(maxOf(sumsLow / window, floor));
  const Float4 high = _mm_cvtpd_ps(maxOf(sumsHigh / window, floor));
  return Math::scaledLog10(_mm_movelh_ps(low, high), 10.0f) - splat(1.6f);
}

// Linked stereo and mono: one level per branch from the louder channel's follower and window (exact,
// since every stage of the level law rises monotonically; with one channel both lanes are channel 0).
// Four frames at a time; the targets go out as (peak, RMS) per frame.
template <class Math>
void linkedLevels(Chunk& ch, int padded, float crest, double window) noexcept {
  const Double2 windowLanes = _mm_set1_pd(window);
  for (int j = 0; j < padded; j += 4) {
    const Float4 a = _mm_load_ps(ch.env + 2 * j), b = _mm_load_ps(ch.env + 2 * j + 4);
    const Float4 env0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const Float4 env1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const Float4 env = maxOf(env0, env1);
    const Float4 P = peakLevelDb<Math>(env, crest);
    const double* sums = ch.sum + 2 * j;  // (channel 0, channel 1) per frame
    const Double2 s0 = _mm_load_pd(sums), s1 = _mm_load_pd(sums + 2), s2 = _mm_load_pd(sums + 4),
                  s3 = _mm_load_pd(sums + 6);
    const Float4 M = rmsLevelDb<Math>(maxOf(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1)),
                                      maxOf(_mm_unpacklo_pd(s2, s3), _mm_unpackhi_pd(s2, s3)), windowLanes);
    _mm_store_ps(ch.level + j, maxOf(maxOf(splat(-120.0f), P), M));

    const Float4 T = _mm_load_ps(ch.T + j), S = _mm_load_ps(ch.S + j), K = _mm_load_ps(ch.K + j);
    const Float4 tP = kneeTarget(P, T, S, K), tR = kneeTarget(M, T, S, K);
    _mm_store_ps(ch.target + 2 * j, _mm_unpacklo_ps(tP, tR));
    _mm_store_ps(ch.target + 2 * j + 4, _mm_unpackhi_ps(tP, tR));
  }
}

// Unlinked stereo: a level per channel and branch. Two frames at a time, lanes (channel 0, channel 1)
// per frame; the targets go out as (peak 0, RMS 0, peak 1, RMS 1) per frame.
template <class Math>
void channelLevels(Chunk& ch, int padded, float crest, double window) noexcept {
  const Double2 windowLanes = _mm_set1_pd(window);
  for (int j = 0; j < padded; j += 2) {
    const Float4 P = peakLevelDb<Math>(_mm_load_ps(ch.env + 2 * j), crest);
    const Float4 M = rmsLevelDb<Math>(_mm_load_pd(ch.sum + 2 * j), _mm_load_pd(ch.sum + 2 * j + 2), windowLanes);
    // The display takes -120, then channel 0's levels, then channel 1's, in that order (lanes 0 and 2).
    const Float4 first = maxOf(maxOf(splat(-120.0f), P), M);
    const Float4 level = maxOf(maxOf(first, _mm_shuffle_ps(P, P, _MM_SHUFFLE(3, 3, 1, 1))),
                               _mm_shuffle_ps(M, M, _MM_SHUFFLE(3, 3, 1, 1)));
    storePair(ch.level + j, _mm_shuffle_ps(level, level, _MM_SHUFFLE(2, 0, 2, 0)));

    const Float4 twoT = loadPair(ch.T + j), twoS = loadPair(ch.S + j), twoK = loadPair(ch.K + j);
    const Float4 T = _mm_unpacklo_ps(twoT, twoT), S = _mm_unpacklo_ps(twoS, twoS), K = _mm_unpacklo_ps(twoK, twoK);
    const Float4 tP = kneeTarget(P, T, S, K), tR = kneeTarget(M, T, S, K);
    _mm_store_ps(ch.target + 4 * j, _mm_unpacklo_ps(tP, tR));
    _mm_store_ps(ch.target + 4 * j + 4, _mm_unpackhi_ps(tP, tR));
  }
}

// Envelopes ------------------------------------------------------------------------------------------------

struct EnvelopeState {
  Float4 env;  // peak 0, RMS 0, peak 1, RMS 1 (dB)
  Float4 attack, release;
  float displayDb, displayFall;
};

// Both branches of one (two lanes) or two (four lanes) channels step toward their targets; the stronger
// reduction wins. An envelope within 1e-6 dB of no reduction snaps to exactly 0 (a gain of exactly 1).
// The level display jumps up at once and falls at 20 dB per second.
template <bool kFourLanes>
void runEnvelopes(EnvelopeState& s, Chunk& ch, int count) noexcept {
  Float4 env = s.env;
  const Float4 attack = s.attack, release = s.release;
  float display = s.displayDb;
  const float fall = s.displayFall;
  for (int j = 0; j < count; ++j) {
    const Float4 t = kFourLanes ? _mm_load_ps(ch.target + 4 * j) : loadPair(ch.target + 2 * j);
    env = envelopeStep(env, t, attack, release);
    const Float4 gr = minOf(env, _mm_shuffle_ps(env, env, _MM_SHUFFLE(2, 3, 0, 1)));  // min(peak, RMS)
    ch.grDb[0][j] = lane0(gr);
    if constexpr (kFourLanes) ch.grDb[1][j] = lane0(_mm_movehl_ps(gr, gr));

    const float level = ch.level[j];
    display = level > display ? level : display - fall;
  }
  s.env = kFourLanes ? env : _mm_movelh_ps(env, _mm_movehl_ps(s.env, s.env));  // linked: channel 1 rests
  s.displayDb = display;
}

// Wet, dry and output ----------------------------------------------------------------------------------------

// Wet = delayed audio times gain; in mid/side both are turned back to left/right. Then the squared
// peaks of the frame for the match measurement and the ceiling.
template <int N>
void wetAndDry(Chunk& ch, int padded, bool midSide, const float* const* gainRow) noexcept {
  const Float4 zero = _mm_setzero_ps();
  for (int j = 0; j < padded; j += 4) {
    const Float4 a0 = _mm_load_ps(ch.audio[0] + j), a1 = _mm_load_ps(ch.audio[N - 1] + j);
    Float4 wet0 = a0 * _mm_load_ps(gainRow[0] + j), wet1 = a1 * _mm_load_ps(gainRow[N - 1] + j);
    Float4 dry0 = a0, dry1 = a1;
    if (N == 2 && midSide) {
      const Float4 mid = wet0, side = wet1;
      wet0 = mid + side;
      wet1 = mid - side;
      dry0 = a0 + a1;
      dry1 = a0 - a1;
    }
    Float4 pd = maxOf(zero, dry0 * dry0), pw = maxOf(zero, wet0 * wet0);
    if constexpr (N == 2) {
      pd = maxOf(pd, dry1 * dry1);
      pw = maxOf(pw, wet1 * wet1);
    }
    // Squares of samples beyond 1.8e19 overflow to infinity, which would turn the match averages into NaN
    // for good; the largest float keeps them finite and the match recovers once the level returns. (The
    // output meters' squares below are bounded alike.)
    pd = _mm_min_ps(pd, splat(FLT_MAX));
    pw = _mm_min_ps(pw, splat(FLT_MAX));
    if constexpr (N == 2) {
      _mm_store_ps(ch.wet[1] + j, wet1);
      _mm_store_ps(ch.dry[1] + j, dry1);
    }
    _mm_store_ps(ch.wet[0] + j, wet0);
    _mm_store_ps(ch.dry[0] + j, dry0);
    _mm_store_ps(ch.pd + j, pd);
    _mm_store_ps(ch.pw + j, pw);
    _mm_store_ps(ch.gateIn + j, _mm_sqrt_ps(pd));
  }
}

// Make-up and output gain on the wet signal, exactly 1 below 0.00001 dB; the dry part of a parallel mix
// gets the output gain only, always the C library's (MIX 0 gives the dry signal exactly). Each frame's
// gains depend on its own values alone, so the slicing never changes the result.
template <class Math>
void outputGains(Chunk& ch, int count, int padded, bool settled, bool delta, GainCache& dryGain) noexcept {
  if (delta) return;  // delta needs neither
  for (int j = 0; j < padded; j += 4) {
    const Float4 total = _mm_load_ps(ch.makeupDb + j) + _mm_load_ps(ch.O + j);
    const Float4 unity = _mm_cmplt_ps(absOf(total), splat(0.00001f));
    const Float4 gain = _mm_movemask_ps(unity) == 0xf ? splat(1.0f) : select(unity, splat(1.0f), Math::dbToGain(total));
    _mm_store_ps(ch.gOut + j, gain);
  }
  if (settled) {
    const float gain = dryGain(ch.O[0]);
    for (int j = 0; j < padded; j += 4) _mm_store_ps(ch.gDry + j, splat(gain));
  } else {
    for (int j = 0; j < count; ++j) ch.gDry[j] = dryGain(ch.O[j]);
  }
}

// Delta plays what the compressor removes, with neither make-up nor output gain; otherwise the wet signal
// with its gain, mixed with the dry one below a mix of 0.9999.
template <int N>
void formOutput(Chunk& ch, int start, int count, int padded, bool delta, float* const* out) noexcept {
  for (int c = 0; c < N; ++c) {
    for (int j = 0; j < padded; j += 4) {
      const Float4 wet = _mm_load_ps(ch.wet[c] + j), dry = _mm_load_ps(ch.dry[c] + j);
      Float4 y;
      if (delta) {
        y = dry - wet;
      } else {
        const Float4 gOut = _mm_load_ps(ch.gOut + j), gDry = _mm_load_ps(ch.gDry + j), m = _mm_load_ps(ch.m + j);
        const Float4 mixed = m * (wet * gOut - dry * gDry) + dry * gDry;
        y = select(_mm_cmplt_ps(m, splat(0.9999f)), mixed, wet * gOut);
      }
      _mm_store_ps(ch.y[c] + j, y);
    }
    float* dst = out[c] + start;
    for (int j = 0; j < count; ++j) dst[j] = ch.y[c][j];
  }
}

// Meters ---------------------------------------------------------------------------------------------------

struct MeterState {
  Float4 inPeak;  // lanes 0 and 1
  float outPeak, outMs, loudnessMs;
  int32_t hold[2];
  StereoSection kWeight[2];
  float release, rmsCoef, loudnessCoef;
  int32_t holdLen;
};

// After each channel's output sample, channel 0 first: input peak, output peak (one follower fed by
// both channels in turn), overs and the output mean square; then the frame's loudness-weighted squares.
template <int N>
void runMeters(MeterState& s, const Chunk& ch, int count) noexcept {
  Float4 inPeak = s.inPeak;
  float outPeak = s.outPeak, meanSquare = s.outMs, loudness = s.loudnessMs;
  int32_t hold0 = s.hold[0], hold1 = s.hold[N - 1];
  StereoSection shelf = s.kWeight[0], highPass = s.kWeight[1];
  const float release = s.release, rmsCoef = s.rmsCoef, lufsCoef = s.loudnessCoef;
  const Float4 releaseLanes = splat(release);
  const float invChannels = 1.0f / static_cast<float>(N);
  const int32_t holdLen = s.holdLen;
  const auto channelMeters = [&](float y, int32_t& hold) {
    const float v = std::fabs(y);
    outPeak = followPeak(outPeak, v, release);
    if (v >= 0.989f)
      hold = holdLen;
    else if (hold > 0)
      --hold;
    meanSquare = ((std::min(y * y, FLT_MAX) - meanSquare) * rmsCoef) * invChannels + meanSquare;
  };
  for (int j = 0; j < count; ++j) {
    const Float4 u = absOf(_mm_unpacklo_ps(_mm_load_ss(ch.input[0] + j), _mm_load_ss(ch.input[N - 1] + j)));
    inPeak = select(_mm_cmpgt_ps(u, inPeak), u, u + (inPeak - u) * releaseLanes);
    const float y0 = ch.y[0][j], y1 = ch.y[N - 1][j];
    channelMeters(y0, hold0);
    if constexpr (N == 2) channelMeters(y1, hold1);

    const Float4 k = StereoSection::cascade(shelf, highPass, _mm_unpacklo_ps(_mm_set_ss(y0), _mm_set_ss(y1)));
    const Float4 k2 = _mm_min_ps(k * k, splat(FLT_MAX));  // as the output squares: no overflow latches
    float weighted = lane0(k2);
    if constexpr (N == 2) {
      weighted = std::min(weighted + lane0(_mm_shuffle_ps(k2, k2, _MM_SHUFFLE(1, 1, 1, 1))), FLT_MAX);
    }
    loudness += (weighted - loudness) * lufsCoef;
  }
  s.inPeak = inPeak;
  s.outPeak = outPeak;
  s.outMs = meanSquare;
  s.loudnessMs = loudness;
  s.hold[0] = hold0;
  if constexpr (N == 2) s.hold[1] = hold1;
  s.kWeight[0] = shelf;
  s.kWeight[1] = highPass;
}

}  // namespace

void SorvantaDSP::process(const float* const* in, float* const* out, int channels, int frames,
                          const SorvantaParams& params) ORU_RTSAFE {
  configure(params);

  BlockControls k;
  using contract::Param;
  k.kneeTarget = limitToParam(Param::Knee, params.kneeDb);
  k.outputTarget = limitToParam(Param::Output, params.outputDb);
  k.mixTarget = limitToParam(Param::Mix, params.mixPct) * 0.01f;
  k.thresholdTarget = limitToParam(Param::Threshold, params.threshold);
  k.slopeTarget = contract::transferSlope(params.ratio);
  k.crest = limitToParam(Param::PeakCrest, params.peakCrestDb);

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
  const bool reference = referenceMath.load(std::memory_order_relaxed);
  if (n == 2) {
    if (reference)
      processFrames<2, LibmMath>(in, out, frames, k);
    else
      processFrames<2, FastMath>(in, out, frames, k);
  } else {
    if (reference)
      processFrames<1, LibmMath>(in, out, frames, k);
    else
      processFrames<1, FastMath>(in, out, frames, k);
  }
}

template <int N, class Math>
void SorvantaDSP::processFrames(const float* const* in, float* const* out, int frames,
                                const BlockControls& controls) noexcept {
  // Slice-local copies of the controls, constants and state: a store to an output or delay buffer
  // could alias any float member, so members would be reloaded on every sample.
  const BlockControls k = controls;
  const bool fourLanes = N == 2 && !k.linked;  // a level, a target and an envelope per channel
  Smoother threshold = thresholdSm, slope = slopeSm, knee = kneeSm, output = outputSm, mix = mixSm;
  // A smoother that has reached its target stays there exactly (target + 0 * coef), so while all five
  // have, their steps are skipped.
  const bool settled = threshold.value == k.thresholdTarget && slope.value == k.slopeTarget &&
                       knee.value == k.kneeTarget && output.value == k.outputTarget && mix.value == k.mixTarget;

  DetectorState detector{{delayLine[0].data(), delayLine[N - 1].data()},
                         {rmsRing[0].data(), rmsRing[N - 1].data()},
                         delayWrite, rmsPos, latencySamples + 1, rmsRingLen, rmsWindow, detectorTap, scHpfOn,
                         {StereoSection::load(scHpf[0][0], scHpf[N - 1][0]),
                          StereoSection::load(scHpf[0][1], scHpf[N - 1][1])},
                         _mm_setr_pd(rmsSum[0], rmsSum[N - 1]),
                         _mm_setr_ps(detPeakEnv[0], detPeakEnv[N - 1], 0.0f, 0.0f),
                         detPeakAttack, detPeakDecay};
  EnvelopeState envelopes{_mm_setr_ps(grPeak[0], grRms[0], grPeak[1], grRms[1]),
                          _mm_setr_ps(coefAttack, coefAttackRms, coefAttack, coefAttackRms),
                          _mm_setr_ps(coefReleasePeak, coefRelease, coefReleasePeak, coefRelease),
                          detLevelDb, detFall};
  MeterState meters{_mm_setr_ps(inPeak[0], inPeak[N - 1], 0.0f, 0.0f),
                    outPeak, outMs, loudnessMs, {overHold[0], overHold[1]},
                    {StereoSection::load(kWeight[0][0], kWeight[N - 1][0]),
                     StereoSection::load(kWeight[0][1], kWeight[N - 1][1])},
                    peakMeterRelease, rmsMeterCoef, loudnessCoef, overHoldLen};
  MakeupStep makeup{matchAlpha, matchGateRelease, makeupSm.coef, headroomCoef, slotLen, drySlot, wetSlot,
                    k.autoGain, matchGateEnv, matchGainDb, wetMs, dryMs, makeupSm.value, dryBlockMax,
                    wetBlockMax, slotCount, slotPos, dryPeakSq, wetPeakSq, headroomDb, makeupDb};
  GainCache dryGain;
  float reduction[2] = {grDb[0], grDb[1]};

  Chunk ch;
  if (frames % 4 != 0) std::memset(&ch, 0, sizeof ch);  // the lanes past the last frame are read
  if (settled) {
    for (int j = 0; j < kChunk; ++j) {
      ch.T[j] = threshold.value;
      ch.S[j] = slope.value;
      ch.K[j] = knee.value;
      ch.O[j] = output.value;
      ch.m[j] = mix.value;
    }
  }
  const float* const gainRow[2] = {ch.gain[0], ch.gain[fourLanes ? 1 : 0]};
  const float* const grRow[2] = {ch.grDb[0], ch.grDb[fourLanes ? 1 : 0]};

  for (int start = 0; start < frames; start += kChunk) {
    const int count = std::min(kChunk, frames - start);
    const int padded = (count + 3) & ~3;

    // 1. Smoothing (the values after the step serve the whole frame), input and mid/side.
    if (!settled) {
      for (int j = 0; j < count; ++j) {
        ch.T[j] = threshold.value = smoothStep(threshold.value, k.thresholdTarget, threshold.coef);
        ch.S[j] = slope.value = smoothStep(slope.value, k.slopeTarget, slope.coef);
        ch.K[j] = knee.value = smoothStep(knee.value, k.kneeTarget, knee.coef);
        ch.O[j] = output.value = smoothStep(output.value, k.outputTarget, output.coef);
        ch.m[j] = mix.value = smoothStep(mix.value, k.mixTarget, mix.coef);
      }
    }
    const ChannelRows delayIn = readInput<N>(in, start, count, padded, k.midSide, ch);

    // 2. Look-ahead delay, detector filter, window and follower.
    runDetector<N>(detector, delayIn, ch, count);

    // 3. Levels, gain computer, level display and both envelopes; the stronger reduction wins.
    if (fourLanes) {
      channelLevels<Math>(ch, padded, k.crest, static_cast<double>(rmsWindow));
      runEnvelopes<true>(envelopes, ch, count);
    } else {
      linkedLevels<Math>(ch, padded, k.crest, static_cast<double>(rmsWindow));
      runEnvelopes<false>(envelopes, ch, count);
    }
    for (int c = 0; c < (fourLanes ? 2 : 1); ++c)
      for (int j = 0; j < padded; j += 4) _mm_store_ps(ch.gain[c] + j, Math::dbToGain(_mm_load_ps(ch.grDb[c] + j)));

    // 4. Wet and dry, match measurement, ceiling and make-up.
    wetAndDry<N>(ch, padded, k.midSide, gainRow);
    makeup.measure(ch.pd, ch.pw, ch.gateIn, count, ch.makeup);
    makeup.levels<Math>(padded, ch.makeup);
    makeup.apply(ch.makeup, count, ch.makeupDb);

    // 5. Output with mix or delta, meters, learn capture, loudness.
    outputGains<Math>(ch, count, padded, settled, k.delta, dryGain);
    formOutput<N>(ch, start, count, padded, k.delta, out);
    runMeters<N>(meters, ch, count);
    if (k.learn) {
      for (int j = 0; j < count; ++j) {
        float inAbs = 0.0f, outAbs = 0.0f;
        for (int c = 0; c < N; ++c) {
          inAbs = std::max(inAbs, std::fabs(ch.dry[c][j]));
          outAbs = std::max(outAbs, std::fabs(ch.y[c][j]));
        }
        learnTick(inAbs, outAbs, std::min(grRow[0][j], grRow[1][j]), k.learnHit);
      }
    }
    for (int c = 0; c < 2; ++c) reduction[c] = grRow[c][count - 1];  // linked: both are channel 0's
  }

  thresholdSm = threshold;
  slopeSm = slope;
  kneeSm = knee;
  outputSm = output;
  mixSm = mix;

  delayWrite = detector.w;
  rmsPos = detector.pos;
  Biquad unused[2];
  detector.hpf[0].store(scHpf[0][0], N == 2 ? scHpf[1][0] : unused[0]);
  detector.hpf[1].store(scHpf[0][1], N == 2 ? scHpf[1][1] : unused[1]);
  alignas(16) double sums[2];
  _mm_store_pd(sums, detector.sum);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, detector.env);
  for (int c = 0; c < N; ++c) {
    rmsSum[c] = sums[c];
    detPeakEnv[c] = lanes[c];
  }

  _mm_store_ps(lanes, envelopes.env);
  grPeak[0] = lanes[0];
  grRms[0] = lanes[1];
  grPeak[1] = lanes[2];
  grRms[1] = lanes[3];
  for (int c = 0; c < N; ++c) grDb[c] = reduction[c];
  detLevelDb = envelopes.displayDb;

  _mm_store_ps(lanes, meters.inPeak);
  for (int c = 0; c < N; ++c) {
    inPeak[c] = lanes[c];
    overHold[c] = meters.hold[c];
  }
  outPeak = meters.outPeak;
  outMs = meters.outMs;
  loudnessMs = meters.loudnessMs;
  meters.kWeight[0].store(kWeight[0][0], N == 2 ? kWeight[1][0] : unused[0]);
  meters.kWeight[1].store(kWeight[0][1], N == 2 ? kWeight[1][1] : unused[1]);

  makeup.finish<Math>();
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

template void SorvantaDSP::processFrames<1, LibmMath>(const float* const*, float* const*, int,
                                                     const BlockControls&) noexcept;
template void SorvantaDSP::processFrames<2, LibmMath>(const float* const*, float* const*, int,
                                                     const BlockControls&) noexcept;
template void SorvantaDSP::processFrames<1, FastMath>(const float* const*, float* const*, int,
                                                     const BlockControls&) noexcept;
template void SorvantaDSP::processFrames<2, FastMath>(const float* const*, float* const*, int,
                                                     const BlockControls&) noexcept;

}  // namespace oru
