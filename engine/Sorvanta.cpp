/*
 * Connects the host-facing parameter store to the signal processor. For each slice, process()
 * copies the controls into one SorvantaParams, lets the processor render with them, then reads the
 * processor's meter state, converts levels to dB and stores the results as parameters. That order
 * matters, because the meters come from state the slice has just updated. Preparation, reset,
 * latency and the learn property are forwarded to the same processor object.
 */
#include "Sorvanta.h"

#include "Coefficients.h"
#include "EngineMath.h"

#include <algorithm>

namespace {

// Switches are stored as floats: 0.5 and above is on, 0.49 is off, and NaN compares false, so it
// reads as off.
bool on(float value) noexcept { return value >= 0.5f; }

// A value held to its parameter's range.
float withinRange(uint32_t id, float value) noexcept { return contract::limitTo(contract::row(id), value); }

// The meters in dB that take a logarithm, from the processor's linear and mean-square values: 20 log10 of
// the peaks (floored at 1e-6), 10 log10 of the mean squares (floored at 1e-12), four lanes at a time with
// the processor's own logarithms. channelR: the processor's channel shown as the right one.
struct MeterLevels {
  float inL, inR, outPeak, outRms, outLufs;
};

template <class Math>
MeterLevels meterLevels(const oru::SorvantaDSP& dsp, int channelR) noexcept {
  using oru::maxOf;
  using oru::splat;
  alignas(16) float peaks[4], powers[4];
  // The last lane is filler whose result is not read. A peak of 0.5 gives about -6.02 dB, and
  // silence gives -120 dB through the floor instead of minus infinity.
  const oru::Float4 peakLanes = _mm_setr_ps(dsp.inputPeak(0), dsp.inputPeak(channelR), dsp.outputPeak(), 1.0f);
  // Doubling the mean square adds the 3.01 dB that the return statement takes off again: a
  // full-scale sine has a mean square of 0.5, so it becomes 1.0, 0 dB, and reads -3.01 dB.
  const oru::Float4 powerLanes = _mm_setr_ps(2.0f * dsp.outputMeanSquare(), dsp.loudnessMeanSquare(), 1.0f, 1.0f);
  _mm_store_ps(peaks, Math::scaledLog10(maxOf(peakLanes, splat(1e-6f)), 20.0f));
  _mm_store_ps(powers, Math::scaledLog10(maxOf(powerLanes, splat(1e-12f)), 10.0f));
  return {peaks[0], peaks[1], peaks[2], powers[0] - 3.01f, powers[1] - 0.691f};
}

}  // namespace

Sorvanta::Sorvanta(ComponentInstanceRecord* instanceHandle, const AudioComponentDescription& desc)
    : AudioUnitBase(instanceHandle, desc, sorvantaParamDefs(), sorvantaPresetDefs(), sorvantaChannelInfos()) {
  // Both members are inherited, so they are assigned here; an initialiser list can name only
  // direct bases and the class's own members.
  lockedParam = contract::kLockedParam;
  lockSwitchParam = contract::kLockSwitchParam;
}

Sorvanta::~Sorvanta() = default;

// The frame and channel limits are ignored because the processor sizes its buffers from the rate
// alone and keeps state for two channels.
void Sorvanta::prepare(double sampleRate, unsigned, unsigned) { dsp.prepare(static_cast<float>(sampleRate)); }

void Sorvanta::reset() { dsp.reset(); }

// Copies the controls so that one slice runs on fixed values even if the store changes meanwhile.
// The float controls go out unlimited, since the processor limits them itself.
oru::SorvantaParams Sorvanta::readParams() const noexcept {
  oru::SorvantaParams p;
  p.threshold = paramValue(SorvantaParam::Threshold);
  p.ratio = paramValue(SorvantaParam::Ratio);
  p.attackMs = paramValue(SorvantaParam::Attack);
  p.releaseMs = paramValue(SorvantaParam::Release);
  p.kneeDb = paramValue(SorvantaParam::Knee);
  p.scHpfHz = paramValue(SorvantaParam::ScHpf);
  p.outputDb = paramValue(SorvantaParam::Output);
  p.mixPct = paramValue(SorvantaParam::Mix);
  p.autoRelease = on(paramValue(SorvantaParam::AutoRelease));
  p.lookAhead = on(paramValue(SorvantaParam::LookAhead));
  p.stereoLink = on(paramValue(SorvantaParam::StereoLink));
  p.midSide = on(paramValue(SorvantaParam::MidSide));
  p.autoGain = on(paramValue(SorvantaParam::AutoGain));
  p.peakCrestDb = paramValue(SorvantaParam::PeakCrest);
  p.releasePeakMs = paramValue(SorvantaParam::ReleasePeak);
  p.delta = on(paramValue(SorvantaParam::Delta));
  p.learn = on(paramValue(SorvantaParam::Learn));
  // The store keeps LEARN HIT within its range, so truncation toward zero always fits.
  p.learnHit = static_cast<int32_t>(withinRange(SorvantaParam::LearnHit, paramValue(SorvantaParam::LearnHit)));
  return p;
}

void Sorvanta::process(const float* const* in, float* const* out, unsigned channels,
                       unsigned frames) ORU_RTSAFE {
  const oru::SorvantaParams controls = readParams();
  dsp.process(in, out, static_cast<int>(channels), static_cast<int>(frames), controls);
  writeMeters(channels);
}

void Sorvanta::writeMeters(unsigned channels) noexcept {
  const int r = channels >= 2 ? 1 : 0;  // with one channel the right meters mirror the left
  // Follows the processor's own math switch; only the logarithm differs between the two calls.
  const MeterLevels db =
      dsp.usesReferenceMath() ? meterLevels<oru::LibmMath>(dsp, r) : meterLevels<oru::FastMath>(dsp, r);
  storeParamValue(SorvantaParam::InL, withinRange(SorvantaParam::InL, db.inL));
  storeParamValue(SorvantaParam::InR, withinRange(SorvantaParam::InR, db.inR));
  // Reduction is negative dB, so the minimum is the channel turned down more: -6 and -2 show -6.
  storeParamValue(SorvantaParam::GainReduction,
                  withinRange(SorvantaParam::GainReduction, std::min(dsp.gainReductionDb(1), dsp.gainReductionDb(0))));
  storeParamValue(SorvantaParam::OutPeak, withinRange(SorvantaParam::OutPeak, db.outPeak));
  storeParamValue(SorvantaParam::OutRms, withinRange(SorvantaParam::OutRms, db.outRms));
  storeParamValue(SorvantaParam::OutLufs, withinRange(SorvantaParam::OutLufs, db.outLufs));
  // The counter is refilled by each over and runs down per processed frame, so the light stays on
  // for about one second of audio after the last one.
  storeParamValue(SorvantaParam::OverL, dsp.overHoldSamples(0) > 0 ? 1.0f : 0.0f);
  storeParamValue(SorvantaParam::OverR, dsp.overHoldSamples(r) > 0 ? 1.0f : 0.0f);
  storeParamValue(SorvantaParam::DetectorLevel, withinRange(SorvantaParam::DetectorLevel, dsp.detectorLevelDb()));
  // The processor measures wet relative to dry, so the sign is flipped: a wet signal 4 dB quieter
  // shows +4, the gain that would match it.
  storeParamValue(SorvantaParam::MatchGain, withinRange(SorvantaParam::MatchGain, -dsp.matchGain()));
  storeParamValue(SorvantaParam::AutoMakeup, withinRange(SorvantaParam::AutoMakeup, dsp.makeupGainDb()));
}

// Does not depend on the look-ahead switch, which moves only the detector tap while the audio
// stays equally late. At 48 kHz this is 144 / 48000 = 3 ms.
double Sorvanta::latencySeconds() const {
  return static_cast<double>(dsp.getLatencySamples()) / static_cast<double>(dsp.getSampleRate());
}

unsigned Sorvanta::customPropertySize(unsigned id) const { return id == contract::kLearnPropertyId ? contract::kLearnBlockSize : 0; }

// Must accept the same ID as customPropertySize, and dst must have room for the size reported
// there.
bool Sorvanta::customProperty(unsigned id, void* dst) {
  if (id != contract::kLearnPropertyId) return false;
  dsp.copyLearnBlock(dst);
  return true;
}
