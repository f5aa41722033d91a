// The per-sample loop: smoothing, mid/side, look-ahead delay, detector, gain computer and envelopes,
// make-up, output stage, meters, learn capture and loudness.
//
// The loop is compiled per channel count, math policy (EngineMath.h) and vector path (SSE2 for any
// x86-64, AVX2 where the processor has it). A slice runs in chunks of 32 frames, each in short stages.
// Stages with a recursion (filters, followers, envelopes, averages) are runs stepped frame by frame with
// their state in locals, two independent runs in one loop (a chunk's detector beside the previous chunk's
// make-up, its envelopes beside the previous chunk's meters) so that the processor overlaps them; the
// others (input, levels, gain computer, gains, wet and dry, output) take four frames at a time, or eight
// on the AVX2 path. Every state variable still sees its samples in order and every lane does what the
// scalar expression does, so with LibmMath the results are the plain scalar computation's bits, and both
// vector paths give the same bits.
#include "SorvantaDSP.h"

#include "Coefficients.h"
#include "EngineMath.h"
#include "LaneMath.h"
#include "MakeupStep.h"
#include "StereoSection.h"
#include "WideLanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace oru {
namespace {

constexpr int kChunk = 32;

// One chunk's frames between the stages; rows of channel 1 are unused with one channel. Vector stages
// run over the frame count rounded up to four; the lanes beyond it hold finite values (clearPastLastFrame)
// or leftovers and are never written out.
struct Chunk {
  alignas(16) float input[2][kChunk];  // as read (non-finite samples zeroed), for the input meters
  alignas(16) float x[2][kChunk];      // mid and side, into the delay
  alignas(16) float audio[2][kChunk];  // delayed audio, left/right or mid/side
  alignas(16) float T[kChunk], S[kChunk], K[kChunk], O[kChunk], m[kChunk];  // smoothed controls
  alignas(16) float env[2 * kChunk];     // detector followers, channels interleaved
  alignas(16) double sum[2 * kChunk];    // window sums, channels interleaved
  alignas(16) double squares[4 * kChunk];  // squares leaving and entering the window (DetectorRun)
  alignas(16) float level[kChunk];       // what the detector level display follows
  alignas(16) float target[4 * kChunk];  // per frame: peak and RMS targets (then channel 1's), dB
  alignas(16) float grDb[2][kChunk];
  alignas(16) float gain[2][kChunk];
  alignas(16) float wet[2][kChunk], dry[2][kChunk];
  alignas(16) float pd[kChunk], pw[kChunk], gateIn[kChunk];  // squared peaks of the frame, sqrt(pd)
  alignas(16) float makeupDb[kChunk];
  alignas(16) float gOut[kChunk], gDry[kChunk];
  alignas(16) float y[2][kChunk];
  // For the meters: the input's magnitudes and the output as pairs (channels interleaved), the output's
  // magnitudes and squares (bounded as the mean square takes them).
  alignas(16) float inputMagnitude[2 * kChunk];
  alignas(16) float outputPairs[2 * kChunk];
  alignas(16) float outputMagnitude[2][kChunk];
  alignas(16) float outputSquare[2][kChunk];
  MakeupScratch<kChunk> makeup;
};

using ChannelRows = const float (*)[kChunk];  // rows [channel][frame] of a Chunk

// The lanes past a chunk's last frame, up to its next multiple of four, in the rows that stages fill frame
// by frame and vector stages read in groups of four: the last group is cleared before the frames are
// written into it (the match averages' pairs set to 1), so that no lane is read uninitialised. The other
// rows are written group by group.
void clearPastLastFrame(Chunk& ch, int count) noexcept {
  if (count % 4 == 0) return;
  const int j = count & ~3;
  const Float4 zero = _mm_setzero_ps();
  for (float* row : {ch.input[0], ch.input[1], ch.audio[0], ch.audio[1], ch.grDb[0], ch.grDb[1], ch.T, ch.S, ch.K,
                     ch.O, ch.m, ch.makeupDb, ch.gDry, ch.makeup.dryPeakSq, ch.makeup.wetPeakSq}) {
    _mm_store_ps(row + j, zero);
  }
  _mm_store_ps(ch.env + 2 * j, zero);
  _mm_store_ps(ch.env + 2 * j + 4, zero);
  for (int i = 0; i < 8; i += 2) _mm_store_pd(ch.sum + 2 * j + i, _mm_setzero_pd());
  for (int i = 0; i < 4; i += 2) {
    _mm_store_pd(ch.makeup.matchWet + j + i, _mm_set1_pd(1.0));
    _mm_store_pd(ch.makeup.matchDry + j + i, _mm_set1_pd(1.0));
  }
}

// A member a variant of a run does without.
struct Unused {};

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

// Peak follower with instant attack that falls toward the present magnitude u: u when u > peak, else
// the decayed value, which is then never below u. Written as a maximum, which needs no branch.
inline float followPeak(float peak, float u, float release) noexcept {
  return std::max(u, u + (peak - u) * release);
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
  for (int j = 0; j < padded; j += 4) {  // the input meters' magnitudes, as pairs
    const Float4 l = absOf(_mm_load_ps(ch.input[0] + j)), r = absOf(_mm_load_ps(ch.input[N - 1] + j));
    _mm_store_ps(ch.inputMagnitude + 2 * j, _mm_unpacklo_ps(l, r));
    _mm_store_ps(ch.inputMagnitude + 2 * j + 4, _mm_unpackhi_ps(l, r));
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

// Splits count consecutive entries of a circular buffer of len entries, from index at on, into runs that
// do not wrap: f(index, offset, run) for each, offset counted from the first entry. Later runs of a count
// longer than len come round to the same entries again.
template <class F>
inline void forEachRingRun(int len, int at, int count, F&& f) noexcept {
  for (int done = 0; done < count; at = 0) {
    const int run = std::min(count - done, len - at);
    f(at, done, run);
    done += run;
  }
}

// n entries of two rows as pairs (a[i], b[i]) at pairs + 2 i, and back; pairs is 16-byte aligned.
inline void interleaveRows(const double* a, const double* b, double* pairs, int n) noexcept {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Double2 x = _mm_loadu_pd(a + i), y = _mm_loadu_pd(b + i);
    _mm_store_pd(pairs + 2 * i, _mm_unpacklo_pd(x, y));
    _mm_store_pd(pairs + 2 * i + 2, _mm_unpackhi_pd(x, y));
  }
  if (i < n) _mm_store_pd(pairs + 2 * i, _mm_loadh_pd(_mm_load_sd(a + i), b + i));
}
inline void deinterleaveRows(const double* pairs, double* a, double* b, int n) noexcept {
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Double2 x = _mm_load_pd(pairs + 2 * i), y = _mm_load_pd(pairs + 2 * i + 2);
    _mm_storeu_pd(a + i, _mm_unpacklo_pd(x, y));
    _mm_storeu_pd(b + i, _mm_unpackhi_pd(x, y));
  }
  if (i < n) {
    const Double2 x = _mm_load_pd(pairs + 2 * i);
    _mm_storel_pd(a + i, x);
    _mm_storeh_pd(b + i, x);
  }
}

// The look-ahead delay: the audio comes out latencySamples (delayLen - 1) frames late, for the first frames
// of a chunk from the line's history and after them from the chunk itself; then the chunk goes into the
// line. Look-ahead moves only the detector tap, which therefore reads either the input or the delayed audio.
template <int N>
void runDelay(DetectorState& s, ChannelRows x, Chunk& ch, int count) noexcept {
  const int delayLen = s.delayLen;
  const int fromLine = std::min(count, delayLen - 1);
  const int oldest = s.w + 1 == delayLen ? 0 : s.w + 1;
  for (int c = 0; c < N; ++c) {
    float* const line = s.line[c];
    float* const audio = ch.audio[c];
    const float* const input = x[c];
    forEachRingRun(delayLen, oldest, fromLine, [&](int at, int done, int run) {
      std::memcpy(audio + done, line + at, static_cast<size_t>(run) * sizeof(float));
    });
    std::memcpy(audio + fromLine, input, static_cast<size_t>(count - fromLine) * sizeof(float));
    forEachRingRun(delayLen, s.w, count, [&](int at, int done, int run) {
      std::memcpy(line + at, input + done, static_cast<size_t>(run) * sizeof(float));
    });
  }
  s.w = (s.w + count) % delayLen;
}

// The detector on the tap's samples, one frame per step: the high-pass, the window sum of squares and the
// peak follower. The ring's bookkeeping stays out of the steps: the squares leaving the window are
// gathered when the run starts and the entering ones stored when it finishes. With a window shorter than
// the chunk a frame's leaving square is one of the chunk's own: each step stores its square right behind
// the gathered ones, where the frame a window later reads it. With one channel lane 1 repeats channel 0.
template <int N, bool kAvx2>
struct DetectorRun {
  DetectorState& s;
  Chunk& ch;
  const int count;
  const ChannelRows tap;
  const int gathered = std::min(count, s.window);
  double* const entering = ch.squares + 2 * gathered;
  const bool hpfOn = s.hpfOn;
  StereoSection first = s.hpf[0], second = s.hpf[1];
  // With AVX2 the high-pass runs pipelined, its output two steps late: step j takes in frame j and
  // accumulates frame j - 2, finish accumulates the last two frames.
  [[no_unique_address]] std::conditional_t<kAvx2, PipelinedCascade, Unused> pipelined;
  static constexpr int kStartSteps = kAvx2 ? 2 : 1;
  Double2 sum = s.sum;
  Float4 env = s.env;
  const Float4 attack = splat(s.peakAttack), decay = splat(s.peakDecay);

  DetectorRun(DetectorState& state, ChannelRows x, Chunk& chunk, int frames) noexcept
      : s(state), ch(chunk), count(frames), tap(state.tap == 0 ? x : ChannelRows(chunk.audio)) {
    if constexpr (kAvx2) pipelined.load(first, second);
    const double* const ring0 = s.ring[0];
    const double* const ring1 = s.ring[N - 1];
    const int leaving = s.pos >= s.window ? s.pos - s.window : s.pos - s.window + s.ringLen;
    forEachRingRun(s.ringLen, leaving, gathered, [&](int at, int done, int run) {
      interleaveRows(ring0 + at, ring1 + at, ch.squares + 2 * done, run);
    });
  }

  Float4 tapPair(int j) const noexcept {
    return _mm_unpacklo_ps(_mm_load_ss(tap[0] + j), _mm_load_ss(tap[N - 1] + j));
  }
  void stepStart(int j) noexcept {
    if (!hpfOn) return accumulate(j, tapPair(j));
    if constexpr (kAvx2)
      pipelined.start(tapPair(j));
    else
      accumulate(j, StereoSection::cascade(first, second, tapPair(j)));
  }
  void step(int j) noexcept {
    if (!hpfOn) return accumulate(j, tapPair(j));
    if constexpr (kAvx2)
      accumulate(j - 2, pipelined.step(tapPair(j)));
    else
      accumulate(j, StereoSection::cascade(first, second, tapPair(j)));
  }

  // The window sum and the follower on frame j's filtered pair d.
  void accumulate(int j, Float4 d) noexcept {
    const Double2 wide = _mm_cvtps_pd(d);
    const Double2 q = wide * wide;
    sum = (q - _mm_load_pd(ch.squares + 2 * j)) + sum;
    _mm_store_pd(entering + 2 * j, q);
    sum = _mm_andnot_pd(_mm_cmplt_pd(sum, _mm_setzero_pd()), sum);  // a negative sum from rounding becomes 0
    _mm_store_pd(ch.sum + 2 * j, sum);
    const Float4 mag = absOf(d);
    env = select(_mm_cmpgt_ps(mag, env), env + (mag - env) * attack, env * decay);
    storePair(ch.env + 2 * j, env);
  }

  void finish() noexcept {
    if constexpr (kAvx2) {
      if (hpfOn) {
        pipelined.finish(count, [this](int j, Float4 d) { accumulate(j, d); });
        pipelined.store(first, second);
      }
    }
    s.hpf[0] = first;
    s.hpf[1] = second;
    s.sum = sum;
    s.env = env;
    double* const ring0 = s.ring[0];
    double* const ring1 = s.ring[N - 1];
    forEachRingRun(s.ringLen, s.pos, count, [&](int at, int done, int run) {
      deinterleaveRows(entering + 2 * done, ring0 + at, ring1 + at, run);
    });
    s.pos = (s.pos + count) % s.ringLen;
  }
};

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
// Four frames from frame j; the targets go out as (peak, RMS) per frame.
template <class Math>
void linkedLevelsOfFour(Chunk& ch, int j, float crest, Double2 window) noexcept {
  const Float4 a = _mm_load_ps(ch.env + 2 * j), b = _mm_load_ps(ch.env + 2 * j + 4);
  const Float4 env0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const Float4 env1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const Float4 env = maxOf(env0, env1);
  const Float4 P = peakLevelDb<Math>(env, crest);
  const double* sums = ch.sum + 2 * j;  // (channel 0, channel 1) per frame
  const Double2 s0 = _mm_load_pd(sums), s1 = _mm_load_pd(sums + 2), s2 = _mm_load_pd(sums + 4),
                s3 = _mm_load_pd(sums + 6);
  const Float4 M = rmsLevelDb<Math>(maxOf(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1)),
                                    maxOf(_mm_unpacklo_pd(s2, s3), _mm_unpackhi_pd(s2, s3)), window);
  _mm_store_ps(ch.level + j, maxOf(maxOf(splat(-120.0f), P), M));

  const Float4 T = _mm_load_ps(ch.T + j), S = _mm_load_ps(ch.S + j), K = _mm_load_ps(ch.K + j);
  const Float4 tP = kneeTarget(P, T, S, K), tR = kneeTarget(M, T, S, K);
  _mm_store_ps(ch.target + 2 * j, _mm_unpacklo_ps(tP, tR));
  _mm_store_ps(ch.target + 2 * j + 4, _mm_unpackhi_ps(tP, tR));
}

// The 64-bit pieces of v in the order 0, 2, 1, 3: undoes the in-lane interleave of 256-bit shuffles.
[[gnu::target("avx2")]] inline Double4 inPairOrder(Double4 v) noexcept {
  return _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// Four frames' windows (channel pairs from sums): the louder channel's mean square, floored, in single
// precision, as rmsLevelDb forms them.
[[gnu::target("avx2")]] inline Float4 louderMeanSquares(const double* sums, Double4 window) noexcept {
  const Double4 a = _mm256_loadu_pd(sums), b = _mm256_loadu_pd(sums + 4);
  const Double4 louder = inPairOrder(maxOf(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)));
  return _mm256_cvtpd_ps(maxOf(louder / window, _mm256_set1_pd(1e-14)));
}

// The same eight frames at a time (AVX2 path), lane for lane the same operations; returns the first
// frame left for linkedLevelsOfFour.
template <class Math>
[[gnu::target("avx2")]] int linkedLevelsOfEight(Chunk& ch, int padded, float crest, double window) noexcept {
  const Double4 windowLanes = _mm256_set1_pd(window);
  int j = 0;
  for (; j + 8 <= padded; j += 8) {
    const Float8 a = _mm256_loadu_ps(ch.env + 2 * j), b = _mm256_loadu_ps(ch.env + 2 * j + 8);
    const Float8 louder = maxOf(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const Float8 env = _mm256_castpd_ps(inPairOrder(_mm256_castps_pd(louder)));
    const Float8 P = scaledLog10(Math{}, maxOf(env, splat8(1e-7f)), 20.0f) - splat8(crest);
    const double* sums = ch.sum + 2 * j;
    const Float8 M = scaledLog10(Math{}, _mm256_set_m128(louderMeanSquares(sums + 8, windowLanes),
                                                         louderMeanSquares(sums, windowLanes)), 10.0f) -
                     splat8(1.6f);
    _mm256_storeu_ps(ch.level + j, maxOf(maxOf(splat8(-120.0f), P), M));

    const Float8 T = _mm256_loadu_ps(ch.T + j), S = _mm256_loadu_ps(ch.S + j), K = _mm256_loadu_ps(ch.K + j);
    const Float8 tP = maxOf(splat8(-60.0f), kneeGainDb(P - T, S, K));
    const Float8 tR = maxOf(splat8(-60.0f), kneeGainDb(M - T, S, K));
    const Float8 low = _mm256_unpacklo_ps(tP, tR), high = _mm256_unpackhi_ps(tP, tR);
    _mm256_storeu_ps(ch.target + 2 * j, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(ch.target + 2 * j + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  return j;
}

template <class Math, bool kAvx2>
void linkedLevels(Chunk& ch, int padded, float crest, double window) noexcept {
  int j = 0;
  if constexpr (kAvx2) j = linkedLevelsOfEight<Math>(ch, padded, crest, window);
  for (; j < padded; j += 4) linkedLevelsOfFour<Math>(ch, j, crest, _mm_set1_pd(window));
}

// Unlinked stereo: a level per channel and branch. Two frames from frame j, lanes (channel 0, channel 1)
// per frame; the targets go out as (peak 0, RMS 0, peak 1, RMS 1) per frame.
template <class Math>
void channelLevelsOfTwo(Chunk& ch, int j, float crest, Double2 windowLanes) noexcept {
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

// Four frames' controls, each for both channels: c0 c0 c1 c1 | c2 c2 c3 c3.
[[gnu::target("avx2")]] inline Float8 eachTwice(const float* row) noexcept {
  return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(row)), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}

// The same four frames at a time (AVX2 path), lane for lane the same operations.
template <class Math>
[[gnu::target("avx2")]] void channelLevelsOfFour(Chunk& ch, int j, float crest, double windowFrames) noexcept {
  const Double4 window = _mm256_set1_pd(windowFrames);
  const Double4 floor = _mm256_set1_pd(1e-14);
  const Float8 P = scaledLog10(Math{}, maxOf(_mm256_loadu_ps(ch.env + 2 * j), splat8(1e-7f)), 20.0f) - splat8(crest);
  const Float4 low = _mm256_cvtpd_ps(maxOf(_mm256_loadu_pd(ch.sum + 2 * j) / window, floor));
  const Float4 high = _mm256_cvtpd_ps(maxOf(_mm256_loadu_pd(ch.sum + 2 * j + 4) / window, floor));
  const Float8 M = scaledLog10(Math{}, _mm256_set_m128(high, low), 10.0f) - splat8(1.6f);
  // The display takes -120, then channel 0's levels, then channel 1's, in that order (lanes 0 and 2 of each
  // frame pair).
  const Float8 first = maxOf(maxOf(splat8(-120.0f), P), M);
  const Float8 level = maxOf(maxOf(first, _mm256_shuffle_ps(P, P, _MM_SHUFFLE(3, 3, 1, 1))),
                             _mm256_shuffle_ps(M, M, _MM_SHUFFLE(3, 3, 1, 1)));
  const Float8 paired = _mm256_shuffle_ps(level, level, _MM_SHUFFLE(2, 0, 2, 0));
  _mm_storeu_ps(ch.level + j, _mm256_castps256_ps128(
                                  _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(paired), _MM_SHUFFLE(3, 3, 2, 0)))));

  const Float8 T = eachTwice(ch.T + j), S = eachTwice(ch.S + j), K = eachTwice(ch.K + j);
  const Float8 tP = maxOf(splat8(-60.0f), kneeGainDb(P - T, S, K));
  const Float8 tR = maxOf(splat8(-60.0f), kneeGainDb(M - T, S, K));
  const Float8 lo = _mm256_unpacklo_ps(tP, tR), hi = _mm256_unpackhi_ps(tP, tR);  // frames 0, 2 and 1, 3
  _mm256_storeu_ps(ch.target + 4 * j, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(ch.target + 4 * j + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

template <class Math, bool kAvx2>
void channelLevels(Chunk& ch, int padded, float crest, double window) noexcept {
  int j = 0;
  if constexpr (kAvx2) {
    for (; j + 4 <= padded; j += 4) channelLevelsOfFour<Math>(ch, j, crest, window);
  }
  for (; j < padded; j += 2) channelLevelsOfTwo<Math>(ch, j, crest, _mm_set1_pd(window));
}

// Envelopes ------------------------------------------------------------------------------------------------

struct EnvelopeState {
  Float4 env;  // peak 0, RMS 0, peak 1, RMS 1 (dB)
  Float4 attack, release;
  float displayDb, displayFall;
};

// Both branches of one (two lanes) or two (four lanes) channels step toward their targets, one frame per
// step; the stronger reduction wins. An envelope within 1e-6 dB of no reduction snaps to exactly 0 (a gain
// of exactly 1). The level display jumps up at once and falls at 20 dB per second.
template <bool kFourLanes>
struct EnvelopeRun {
  EnvelopeState& s;
  Chunk& ch;
  Float4 env = s.env;
  const Float4 attack = s.attack, release = s.release;
  float display = s.displayDb;
  const float fall = s.displayFall;

  static constexpr int kStartSteps = 1;
  void stepStart(int j) noexcept { step(j); }
  void step(int j) noexcept {
    const Float4 t = kFourLanes ? _mm_load_ps(ch.target + 4 * j) : loadPair(ch.target + 2 * j);
    env = envelopeStep(env, t, attack, release);
    const Float4 gr = minOf(env, _mm_shuffle_ps(env, env, _MM_SHUFFLE(2, 3, 0, 1)));  // min(peak, RMS)
    ch.grDb[0][j] = lane0(gr);
    if constexpr (kFourLanes) ch.grDb[1][j] = lane0(_mm_movehl_ps(gr, gr));

    const float level = ch.level[j];
    display = level > display ? level : display - fall;
  }

  void finish() noexcept {
    s.env = kFourLanes ? env : _mm_movelh_ps(env, _mm_movehl_ps(s.env, s.env));  // linked: channel 1 rests
    s.displayDb = display;
  }
};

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
    float* const dst = out[c] + start;
    for (int j = 0; j < padded; j += 4) {
      const Float4 wet = _mm_load_ps(ch.wet[c] + j), dry = _mm_load_ps(ch.dry[c] + j);
      Float4 y;
      if (delta) {
        y = dry - wet;
      } else {
        const Float4 gOut = _mm_load_ps(ch.gOut + j), m = _mm_load_ps(ch.m + j);
        const Float4 mixing = _mm_cmplt_ps(m, splat(0.9999f));
        y = wet * gOut;
        if (_mm_movemask_ps(mixing) != 0) {  // a parallel mix in one of the frames
          const Float4 gDry = _mm_load_ps(ch.gDry + j);
          y = select(mixing, m * (y - dry * gDry) + dry * gDry, y);
        }
      }
      _mm_store_ps(ch.y[c] + j, y);
      if (j + 4 <= count) _mm_storeu_ps(dst + j, y);
    }
    for (int j = count & ~3; j < count; ++j) dst[j] = ch.y[c][j];
  }
  for (int j = 0; j < padded; j += 4) {  // what the meters take from the output
    const Float4 y0 = _mm_load_ps(ch.y[0] + j), y1 = _mm_load_ps(ch.y[N - 1] + j);
    _mm_store_ps(ch.outputPairs + 2 * j, _mm_unpacklo_ps(y0, y1));
    _mm_store_ps(ch.outputPairs + 2 * j + 4, _mm_unpackhi_ps(y0, y1));
    for (int c = 0; c < N; ++c) {
      const Float4 y = c == 0 ? y0 : y1;
      _mm_store_ps(ch.outputMagnitude[c] + j, absOf(y));
      _mm_store_ps(ch.outputSquare[c] + j, minOf(y * y, splat(FLT_MAX)));
    }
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

// A hold counter after a chunk: holdLen at a sample of at least 0.989 (the bits of overs, frame j at bit
// j), then one less per sample down to 0. The same as counting sample by sample.
inline int32_t holdAfterChunk(int32_t hold, uint32_t overs, int count, int32_t holdLen) noexcept {
  if (overs == 0) return std::max(hold - count, 0);
  const int last = 31 - __builtin_clz(overs);
  return std::max(holdLen - (count - 1 - last), 0);
}

// The frames of a chunk whose sample in row reached 0.989, as bits (frame j at bit j).
inline uint32_t oversOf(const float* row, int count, int padded) noexcept {
  static_assert(kChunk <= 32);
  uint32_t overs = 0;
  for (int j = 0; j < padded; j += 4) {
    const Float4 reached = _mm_cmpge_ps(absOf(_mm_load_ps(row + j)), splat(0.989f));
    overs |= static_cast<uint32_t>(_mm_movemask_ps(reached)) << j;
  }
  return count == 32 ? overs : overs & ((1u << count) - 1);
}

// After each channel's output sample, channel 0 first: input peak, output peak (one follower fed by
// both channels in turn) and the output mean square; then the frame's loudness-weighted squares. One frame
// per step; the overs' hold counters are counted for the whole chunk when the run finishes.
template <int N, class Math, bool kAvx2>
struct MeterRun {
  MeterState& s;
  const Chunk& ch;
  Float4 inPeak = s.inPeak;
  float outPeak = s.outPeak, meanSquare = s.outMs, loudness = s.loudnessMs;
  StereoSection shelf = s.kWeight[0], highPass = s.kWeight[1];
  // With AVX2 the loudness weighting runs pipelined, two steps late (see DetectorRun).
  [[no_unique_address]] std::conditional_t<kAvx2, PipelinedCascade, Unused> pipelined = loadPipelined();
  static constexpr int kStartSteps = kAvx2 ? 2 : 1;
  const float release = s.release, rmsCoef = s.rmsCoef, lufsCoef = s.loudnessCoef;

  auto loadPipelined() noexcept {
    std::conditional_t<kAvx2, PipelinedCascade, Unused> p;
    if constexpr (kAvx2) p.load(s.kWeight[0], s.kWeight[1]);
    return p;
  }

  // The mean square averages the channels' squares: each takes 1/N of the coefficient.
  const float channelCoef = rmsCoef * (1.0f / static_cast<float>(N));

  void channelMeters(int c, int j) noexcept {
    outPeak = followPeak(outPeak, ch.outputMagnitude[c][j], release);
    const float rise = ch.outputSquare[c][j] - meanSquare;
    if constexpr (Math::kFoldsScaleFactors)
      meanSquare = rise * channelCoef + meanSquare;
    else
      meanSquare = (rise * rmsCoef) * (1.0f / static_cast<float>(N)) + meanSquare;
  }

  void peaksAndMeanSquare(int j) noexcept {
    const Float4 u = loadPair(ch.inputMagnitude + 2 * j);
    inPeak = maxOf(u, u + (inPeak - u) * splat(release));  // followPeak lane by lane
    channelMeters(0, j);
    if constexpr (N == 2) channelMeters(1, j);
  }
  void stepStart(int j) noexcept {
    peaksAndMeanSquare(j);
    const Float4 pair = loadPair(ch.outputPairs + 2 * j);
    if constexpr (kAvx2)
      pipelined.start(pair);
    else
      weigh(StereoSection::cascade(shelf, highPass, pair));
  }
  void step(int j) noexcept {
    peaksAndMeanSquare(j);
    const Float4 pair = loadPair(ch.outputPairs + 2 * j);
    if constexpr (kAvx2)
      weigh(pipelined.step(pair));
    else
      weigh(StereoSection::cascade(shelf, highPass, pair));
  }

  // The loudness average on a frame's weighted pair k.
  void weigh(Float4 k) noexcept {
    const Float4 k2 = _mm_min_ps(k * k, splat(FLT_MAX));  // as the output squares: no overflow latches
    float weighted = lane0(k2);
    if constexpr (N == 2) {
      weighted = std::min(weighted + lane0(_mm_shuffle_ps(k2, k2, _MM_SHUFFLE(1, 1, 1, 1))), FLT_MAX);
    }
    loudness += (weighted - loudness) * lufsCoef;
  }

  void finish(int count, int padded) noexcept {
    if constexpr (kAvx2) {
      if (count > 0) {
        pipelined.finish(count, [this](int, Float4 k) { weigh(k); });
        pipelined.store(shelf, highPass);
      }
    }
    s.inPeak = inPeak;
    s.outPeak = outPeak;
    s.outMs = meanSquare;
    s.loudnessMs = loudness;
    for (int c = 0; c < N; ++c) s.hold[c] = holdAfterChunk(s.hold[c], oversOf(ch.y[c], count, padded), count, s.holdLen);
    s.kWeight[0] = shelf;
    s.kWeight[1] = highPass;
  }
};

// A run without frames, for a stage that has nothing to step beside.
struct NoRun {
  static constexpr int kStartSteps = 1;
  void stepStart(int) noexcept {}
  void step(int) noexcept {}
};

// Steps two independent runs through their frames in one loop, a over [0, countA) and b over [0, countB),
// so that the processor overlaps their recursions instead of finishing one before starting the other.
// A run's first kStartSteps frames (one, or two for the AVX2 path's pipelined filters, which fill there)
// have a step of their own, stepStart; both runs take it for as many frames as either needs.
template <class A, class B>
inline void stepTogether(A& a, int countA, B& b, int countB) noexcept {
  constexpr int kStart = std::max(A::kStartSteps, B::kStartSteps);
  for (int j = 0; j < kStart; ++j) {
    if (j < countA) a.stepStart(j);
    if (j < countB) b.stepStart(j);
  }
  const int both = std::min(countA, countB);
  for (int j = kStart; j < both; ++j) {
    a.step(j);
    b.step(j);
  }
  for (int j = std::max(both, kStart); j < countA; ++j) a.step(j);
  for (int j = std::max(both, kStart); j < countB; ++j) b.step(j);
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
  if (n == 2)
    processChannels<2>(in, out, frames, k);
  else
    processChannels<1>(in, out, frames, k);
}

template <int N>
void SorvantaDSP::processChannels(const float* const* in, float* const* out, int frames,
                                  const BlockControls& k) noexcept {
  const bool reference = referenceMath.load(std::memory_order_relaxed);
  if (avx2Path.load(std::memory_order_relaxed)) {
    if (reference)
      processFramesAvx2<N, LibmMath>(in, out, frames, k);
    else
      processFramesAvx2<N, FastMath>(in, out, frames, k);
  } else {
    if (reference)
      processFramesSse2<N, LibmMath>(in, out, frames, k);
    else
      processFramesSse2<N, FastMath>(in, out, frames, k);
  }
}

template <int N, class Math>
void SorvantaDSP::processFramesSse2(const float* const* in, float* const* out, int frames,
                                    const BlockControls& k) noexcept {
  processFrames<N, Math, false>(in, out, frames, k);
}

template <int N, class Math>
void SorvantaDSP::processFramesAvx2(const float* const* in, float* const* out, int frames,
                                    const BlockControls& k) noexcept {
  processFrames<N, Math, true>(in, out, frames, k);
}

bool SorvantaDSP::avx2Available() noexcept { return __builtin_cpu_supports("avx2"); }

void SorvantaDSP::useVectorPath(VectorPath path) noexcept {
  avx2Path.store(path == VectorPath::Avx2 && avx2Available(), std::memory_order_relaxed);
}

template <int N, class Math, bool kAvx2>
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

  // A chunk's front half (smoothing, input, delay, detector, levels, envelopes, gains, wet and dry, match
  // measurement, ceiling and match levels) runs while the previous chunk's back half (make-up, output,
  // meters, learn capture) does: the detector steps beside the make-up, the envelopes beside the meters,
  // so that the processor overlaps their recursions. Each state still sees its frames in order; the last
  // chunk's back half runs on its own before the slice ends.
  Chunk chunks[2];
  // Only the slice's last chunk can end inside a group of four.
  const int lastStart = (frames - 1) / kChunk * kChunk;
  clearPastLastFrame(chunks[(lastStart / kChunk) & 1], frames - lastStart);
  if (settled) {  // as far as the slice reads them
    const int filled = std::min(kChunk, (frames + 3) & ~3);
    for (Chunk& ch : chunks) {
      for (int j = 0; j < filled; ++j) {
        ch.T[j] = threshold.value;
        ch.S[j] = slope.value;
        ch.K[j] = knee.value;
        ch.O[j] = output.value;
        ch.m[j] = mix.value;
      }
    }
  }
  const int grRow1 = fourLanes ? 1 : 0;  // linked: both channels take channel 0's reduction

  struct BackHalf {
    Chunk* ch;
    int start, count, padded;  // count 0: none pending
  };
  BackHalf back{&chunks[1], 0, 0, 0};
  const auto backMakeupBeside = [&](auto& front, int frontCount) {
    Chunk& prev = *back.ch;
    const auto applyBeside = [&](auto autoGain) {
      MakeupStep::Apply<kChunk, decltype(autoGain)::value> apply{makeup, prev.makeup, prev.makeupDb};
      stepTogether(front, frontCount, apply, back.count);
      apply.finish(back.count);
    };
    if (k.autoGain)
      applyBeside(std::true_type{});
    else
      applyBeside(std::false_type{});
    if (back.count == 0) return;
    outputGains<Math>(prev, back.count, back.padded, settled, k.delta, dryGain);
    formOutput<N>(prev, back.start, back.count, back.padded, k.delta, out);
  };
  const auto backMetersBeside = [&](auto& front, int frontCount) {
    const Chunk& prev = *back.ch;
    MeterRun<N, Math, kAvx2> meter{meters, prev};
    stepTogether(front, frontCount, meter, back.count);
    meter.finish(back.count, back.padded);
    if (!k.learn) return;
    for (int j = 0; j < back.count; ++j) {
      float inAbs = 0.0f, outAbs = 0.0f;
      for (int c = 0; c < N; ++c) {
        inAbs = std::max(inAbs, std::fabs(prev.dry[c][j]));
        outAbs = std::max(outAbs, std::fabs(prev.y[c][j]));
      }
      learnTick(inAbs, outAbs, std::min(prev.grDb[0][j], prev.grDb[grRow1][j]), k.learnHit);
    }
  };

  for (int start = 0, index = 0; start < frames; start += kChunk, ++index) {
    Chunk& ch = chunks[index & 1];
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
    runDelay<N>(detector, delayIn, ch, count);
    DetectorRun<N, kAvx2> detect(detector, delayIn, ch, count);
    backMakeupBeside(detect, count);
    detect.finish();

    // 3. Levels, gain computer, level display and both envelopes; the stronger reduction wins.
    if (fourLanes) {
      channelLevels<Math, kAvx2>(ch, padded, k.crest, static_cast<double>(rmsWindow));
      EnvelopeRun<true> envelope{envelopes, ch};
      backMetersBeside(envelope, count);
      envelope.finish();
    } else {
      linkedLevels<Math, kAvx2>(ch, padded, k.crest, static_cast<double>(rmsWindow));
      EnvelopeRun<false> envelope{envelopes, ch};
      backMetersBeside(envelope, count);
      envelope.finish();
    }
    for (int c = 0; c < (fourLanes ? 2 : 1); ++c)
      for (int j = 0; j < padded; j += 4) _mm_store_ps(ch.gain[c] + j, Math::dbToGain(_mm_load_ps(ch.grDb[c] + j)));

    // 4. Wet and dry, match measurement, ceiling and match levels.
    const float* const gainRow[2] = {ch.gain[0], ch.gain[grRow1]};
    wetAndDry<N>(ch, padded, k.midSide, gainRow);
    makeup.measure(ch.pd, ch.pw, ch.gateIn, count, ch.makeup);
    if constexpr (kAvx2)
      makeup.levelsWide<Math>(padded, ch.makeup);
    else
      makeup.levels<Math>(padded, ch.makeup);
    for (int c = 0; c < 2; ++c) reduction[c] = ch.grDb[c == 0 ? 0 : grRow1][count - 1];
    back = {&ch, start, count, padded};
  }
  // 5. The last chunk's make-up, output with mix or delta, meters and learn capture.
  NoRun none;
  backMakeupBeside(none, 0);
  backMetersBeside(none, 0);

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

}  // namespace oru
