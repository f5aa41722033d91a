// The learn capture: a 1.2 s overview and, after a request, the envelope of the next hit at 50 us and
// 1 ms resolution. Only reads the signal.
//
// The view copies the learn block while the render thread writes it. Every write into the block is a
// relaxed atomic store and every read of the copy a relaxed atomic load, so the copy is free of data
// races and the render thread never waits; the render thread's own reads stay plain (only it writes).
#include "SorvantaDSP.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace oru {
namespace {

static_assert(std::endian::native == std::endian::little, "the learn block is published little-endian");
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

template <typename T>
inline void publish(T& field, T value) noexcept {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <typename T>
inline T observe(const T& field) noexcept {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T>
inline void copyWord(unsigned char*& dst, const T& field) noexcept {
  const T value = observe(field);
  std::memcpy(dst, &value, sizeof value);
  dst += sizeof value;
}

template <typename T, size_t N>
inline void copyWords(unsigned char*& dst, const T (&fields)[N]) noexcept {
  for (const T& field : fields) copyWord(dst, field);
}

}  // namespace

void SorvantaDSP::learnTick(float inAbs, float outAbs, float grDbNow, int learnHit) ORU_RTSAFE {
  contract::LearnBlock& b = learnBlock;

  if (learnHit != lastLearnHit) armed = true;  // a request, remembered until the next hit
  lastLearnHit = learnHit;

  ovInMax = std::max(ovInMax, inAbs);
  ovOutMax = std::max(ovOutMax, outAbs);
  ovGrMin = std::min(ovGrMin, grDbNow);
  ovPhase += 1.0;
  if (ovPhase >= ovPeriod) {
    ovPhase -= ovPeriod;
    const int k = b.overviewPos % contract::kOverviewSlots;
    publish(b.ovIn[k], ovInMax);
    publish(b.ovOut[k], ovOutMax);
    publish(b.ovGr[k], ovGrMin);
    publish(b.overviewPos, static_cast<int32_t>(k + 1));
    ovInMax = ovOutMax = ovGrMin = 0.0f;
  }

  // Trigger: a fast follower (instant attack, 5 ms decay) above -26 dBFS and three times the 150 ms
  // average of the same magnitude, so a steady signal never triggers however loud it is.
  trigFast = inAbs > trigFast ? inAbs : trigFast * trigFastDecay;
  trigSlow += (inAbs - trigSlow) * trigSlowCoef;
  if (holdOff > 0) --holdOff;

  if (armed && !capturing && holdOff == 0 && trigFast > 0.05f && trigFast > 3.0f * trigSlow) {
    capturing = true;
    armed = false;
    postFineCount = postCoarseCount = 0;
    for (int j = 0; j < contract::kPreFineSlots; ++j)
      publish(b.preFine[j], fineRing[(fineRingPos + j) % contract::kPreFineSlots]);
    for (int j = 0; j < contract::kPreCoarseSlots; ++j)
      publish(b.preCoarse[j], coarseRing[(coarseRingPos + j) % contract::kPreCoarseSlots]);
    for (float& v : b.postFine) publish(v, 0.0f);
    for (float& v : b.postCoarse) publish(v, 0.0f);
    publish(b.hitCount, b.hitCount + 1);
    fineMax = coarseMax = 0.0f;
    finePhase = coarsePhase = 0.0;  // the first post-trigger slots start at this sample
  }

  fineMax = std::max(fineMax, inAbs);
  coarseMax = std::max(coarseMax, inAbs);

  finePhase += 1.0;
  if (finePhase >= finePeriod) {
    finePhase -= finePeriod;
    if (capturing && postFineCount <= contract::kPostFineSlots - 1) publish(b.postFine[postFineCount++], fineMax);
    fineRing[fineRingPos] = fineMax;
    fineRingPos = (fineRingPos + 1) % contract::kPreFineSlots;
    fineMax = 0.0f;
  }

  coarsePhase += 1.0;
  if (coarsePhase >= coarsePeriod) {
    coarsePhase -= coarsePeriod;
    if (capturing) {
      const int written = postCoarseCount++;
      publish(b.postCoarse[written], coarseMax);
      if (written >= contract::kPostCoarseSlots - 1) {
        capturing = false;
        holdOff = static_cast<int32_t>(sampleRate * 0.05f);  // 50 ms before the next trigger
      }
    }
    coarseRing[coarseRingPos] = coarseMax;
    coarseRingPos = (coarseRingPos + 1) % contract::kPreCoarseSlots;
    coarseMax = 0.0f;
  }
}

void SorvantaDSP::copyLearnBlock(void* dst) const noexcept {
  const contract::LearnBlock& b = learnBlock;
  auto* out = static_cast<unsigned char*>(dst);
  copyWord(out, b.overviewPos);
  copyWord(out, b.hitCount);
  copyWords(out, b.ovIn);
  copyWords(out, b.ovOut);
  copyWords(out, b.ovGr);
  copyWords(out, b.preFine);
  copyWords(out, b.postFine);
  copyWords(out, b.preCoarse);
  copyWords(out, b.postCoarse);
}

}  // namespace oru
