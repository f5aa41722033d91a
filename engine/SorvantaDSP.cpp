// Lifecycle of the processor: rate-dependent constants, state clearing and control-dependent coefficients.
#include "SorvantaDSP.h"

#include "Coefficients.h"

#include <algorithm>
#include <cmath>

namespace oru {

// Allocates the buffers that process needs; until this has run once, process finds an empty delay
// line and outputs silence.
void SorvantaDSP::prepare(float fs) {
  sampleRate = fs;
  latencySamples = atLeastOne(std::lround(fs * 0.003f));
  // The extra entry lets runDelay read the oldest sample one place after the write position. At 48
  // kHz the latency is 144 samples, so each line holds 145.
  for (auto& line : delayLine) line.assign(static_cast<size_t>(latencySamples) + 1, 0.0f);
  // The ring must stay longer than rmsWindow, because DetectorRun looks back a whole window for
  // the squares that leave the sum. At 48 kHz that is about 1490 entries for a window of 240.
  rmsRingLen = static_cast<int32_t>(fs * 0.031f) + 2;
  for (auto& ring : rmsRing) ring.assign(static_cast<size_t>(rmsRingLen), 0.0);
  rmsWindow = atLeastOne(static_cast<long>(fs * 0.005f));

  // Meter display fall and the learn capture's slot periods, trigger followers and rings.
  detFall = 20.0f / fs;
  // Periods are in samples and may be fractional: at 48 kHz these three are about 96, 2.4 and 48.
  ovPeriod = fs * 0.002f;
  finePeriod = fs * 0.00005f;
  coarsePeriod = 0.001f * fs;
  trigFastDecay = decayFactor(0.005f, fs);
  trigSlowCoef = onePoleCoef(0.15f, fs);
  fineRing.assign(contract::kPreFineSlots, 0.0f);
  coarseRing.assign(contract::kPreCoarseSlots, 0.0f);

  detPeakAttack = onePoleCoef(0.0001f, fs);
  detPeakDecay = decayFactor(0.005f, fs);
  const float smoothing = decayFactor(0.03f, fs);
  // Only the coefficient is set. The values are replaced by the first process call after the reset
  // below, which copies the targets in.
  for (Smoother* s : {&thresholdSm, &slopeSm, &kneeSm, &outputSm, &mixSm}) s->coef = smoothing;

  matchAlpha = onePoleCoef(1.5f, fs);
  matchGateRelease = decayFactor(0.3f, fs);
  makeupSm.coef = decayFactor(0.08f, fs);
  matchGateEnv = 0.0f;
  matchGainDb = 0.0f;
  wetMs = 0.0;
  dryMs = 0.0;
  makeupSm.value = 0.0f;

  for (auto& channel : kWeight) {
    channel[0].designMatched(loudnessShelf(), fs, kLoudnessShelfMatchHz);
    channel[1].designMatched(loudnessHighPass(), fs, kLoudnessHighPassMatchHz);
  }
  rmsMeterCoef = onePoleCoef(0.3f, fs);
  loudnessCoef = onePoleCoef(0.4f, fs);
  peakMeterRelease = decayFactor(1.2f, fs);
  slotLen = atLeastOne(static_cast<long>(0.05f * fs));
  headroomCoef = onePoleCoef(0.25f, fs);
  overHoldLen = static_cast<int32_t>(fs);

  // The automatic-release key is 0 or 1, so -1 cannot match it and the next configure recomputes
  // all four envelope coefficients for the new rate, even if no control moved.
  keyAttack = keyRelease = keyHpf = keyAutoRelease = keyReleasePeak = -1;
  // This overwrites a path selected earlier, so a test must ask for its own path after prepare.
  useVectorPath(VectorPath::Avx2);
  reset();
}

void SorvantaDSP::reset() noexcept {
  for (auto& line : delayLine) std::fill(line.begin(), line.end(), 0.0f);
  for (auto& ring : rmsRing) std::fill(ring.begin(), ring.end(), 0.0);
  for (int c = 0; c < 2; ++c) {
    // The sum is updated by adding entering squares and subtracting leaving ones, so it must be
    // cleared together with the ring; clearing just one would leave a lasting offset.
    rmsSum[c] = 0.0;
    detPeakEnv[c] = grPeak[c] = grRms[c] = grDb[c] = 0.0f;
    // Only the filter memory is cleared; the coefficients stay valid because configure skips the
    // design while the cutoff key is unchanged.
    for (Biquad& section : scHpf[c]) section.z1 = section.z2 = 0.0;
    for (Biquad& section : kWeight[c]) section.z1 = section.z2 = 0.0;
    inPeak[c] = 0.0f;
    overHold[c] = 0;
  }
  delayWrite = 0;
  rmsPos = 0;
  smoothersPrimed = false;

  matchGateEnv = matchGainDb = 0.0f;
  wetMs = dryMs = 0.0;
  makeupSm.value = 0.0f;
  dryPeakSq = wetPeakSq = 0.0f;
  // The slots, their counters and the sliding maxima describe one history and are cleared
  // together, or an old peak could still hold down the make-up ceiling.
  slotCount = slotPos = 0;
  std::fill(std::begin(drySlot), std::end(drySlot), 0.0f);
  std::fill(std::begin(wetSlot), std::end(wetSlot), 0.0f);
  dryBlockMax = wetBlockMax = 0.0f;
  headroomDb = 40.0f;

  outPeak = outMs = loudnessMs = 0.0f;
  detLevelDb = -120.0f;
}

void SorvantaDSP::configure(const SorvantaParams& params) ORU_RTSAFE {
  const float atk = limitToParam(contract::Param::Attack, params.attackMs);
  const float rel = limitToParam(contract::Param::Release, params.releaseMs);
  const float relPeak = limitToParam(contract::Param::ReleasePeak, params.releasePeakMs);

  // Attack counts in steps of 0.01 ms and both releases in steps of 1 ms: smaller automation moves
  // leave the coefficients (and their exponentials) alone.
  const int32_t attackKey = static_cast<int32_t>(std::lround(100.0f * atk));
  const int32_t releaseKey = static_cast<int32_t>(std::lround(rel));
  const int32_t autoReleaseKey = params.autoRelease ? 1 : 0;
  const int32_t releasePeakKey = static_cast<int32_t>(std::lround(relPeak));
  // One changed key recomputes all four coefficients from the unrounded times. Going from 10.000
  // to 10.004 ms keeps key 1000 and the old coefficients; 10.006 ms gives 1001.
  if (attackKey != keyAttack || releaseKey != keyRelease || autoReleaseKey != keyAutoRelease ||
      releasePeakKey != keyReleasePeak) {
    const float a = atk * 0.001f;
    const float r = rel * 0.001f;
    // With automatic release the peak branch ignores its own control: a release of 120 ms gives it
    // 45.6 ms.
    const float u = params.autoRelease ? 0.38f * r : relPeak * 0.001f;
    coefAttack = envelopeCoef(a, sampleRate);
    coefAttackRms = envelopeCoef(a + 0.008f, sampleRate);  // the RMS branch attacks 8 ms slower
    coefReleasePeak = envelopeCoef(u, sampleRate);
    coefRelease = envelopeCoef(r, sampleRate);
    keyAttack = attackKey;
    keyRelease = releaseKey;
    keyAutoRelease = autoReleaseKey;
    keyReleasePeak = releasePeakKey;
  }

  const float hpfHz = params.scHpfHz;
  // Rounding NaN or infinity to an integer has no defined result, so such cutoffs share key 0.
  const int32_t hpfKey = std::isfinite(hpfHz) ? static_cast<int32_t>(std::lround(hpfHz)) : 0;
  if (hpfKey != keyHpf) {
    scHpfOn = hpfHz > 20.5f && std::isfinite(hpfHz);  // an infinite cutoff has no design
    if (scHpfOn) {
      for (auto& channel : scHpf) {
        channel[0].designMatched(detectorHighPassFirst(hpfHz), sampleRate, hpfHz);
        channel[1].designMatched(detectorHighPassSecond(hpfHz), sampleRate, hpfHz);
      }
    }
    keyHpf = hpfKey;
  }
}

}  // namespace oru
