// The render path never allocates: thousands of slices through Sorvanta with every control moving, the
// learn capture running and the learn block copied in between, while every heap allocation of this thread
// is counted.
//
// Counting: tests/support/AllocationCounter.cpp, linked into this program, replaces the allocation
// functions.
#include "AllocationCounter.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using P = SorvantaParam;

constexpr int kMaxFrames = 4096;
constexpr int kPeriod = 12000;               // one burst every 250 ms at 48 kHz
constexpr int kMaterialFrames = 8 * kPeriod;  // the material repeats after this

std::unique_ptr<Sorvanta> makeUnit() {
  return std::make_unique<Sorvanta>(nullptr, AudioComponentDescription{kAudioUnitType_Effect, 0x53727674,
                                                                       0x54726C76, 0, 0});
}

// Keeps a pointer from being optimised away, so an allocation made on purpose really happens.
void* volatile gSink = nullptr;

TEST(RealtimeAllocation, CounterSeesEveryKindOfAllocation) {
  ASSERT_TRUE(oru::test::allocationCountingWorks());
  {
    const oru::test::AllocationCount counting;
    gSink = std::malloc(16);
    std::free(gSink);
    EXPECT_GE(counting.count(), 1) << "malloc";
  }
  {
    const oru::test::AllocationCount counting;
    gSink = ::operator new(24);
    ::operator delete(gSink);
    EXPECT_GE(counting.count(), 1) << "operator new";
  }
  {
    const oru::test::AllocationCount counting;
    auto* wide = new (std::align_val_t{64}) float[16];
    gSink = wide;
    operator delete[](wide, std::align_val_t{64});
    EXPECT_GE(counting.count(), 1) << "aligned operator new";
  }
  {
    // Allocations made inside the engine's own code are seen too: prepare sizes the buffers.
    auto unit = makeUnit();
    const oru::test::AllocationCount counting;
    unit->prepare(48000.0, 512, 2);
    EXPECT_GE(counting.count(), 1) << "prepare";
  }
}

// Parameter moves of one slice, as a host automates them. AUTO GAIN is switched on only while OUTPUT is
// already 0: turning it on over a non-zero OUTPUT posts one announcement to the main queue, the one
// allocation the parameter store documents, and that is not part of rendering.
void automate(Sorvanta& unit, int k) {
  const auto set = [&](AudioUnitParameterID id, float value) {
    unit.setParameter(id, kAudioUnitScope_Global, 0, value, 0);
  };
  set(P::Threshold, -40.0f + static_cast<float>(k % 41));
  set(P::Ratio, 1.0f + static_cast<float>(k % 25));  // past the maximum too: slope 0.95
  set(P::Attack, 0.1f + static_cast<float>(k % 997) * 0.1f);
  set(P::Release, 10.0f + static_cast<float>((k * 13) % 1990));
  set(P::Knee, static_cast<float>(k % 25));
  set(P::ScHpf, 20.0f + static_cast<float>((k * 7) % 481));  // a new cutoff nearly every slice
  set(P::Mix, static_cast<float>((k * 3) % 101));
  set(P::AutoRelease, static_cast<float>((k / 31) % 2));
  set(P::LookAhead, static_cast<float>((k / 17) % 2));
  set(P::StereoLink, static_cast<float>((k / 29) % 2));
  set(P::MidSide, static_cast<float>((k / 23) % 2));
  set(P::PeakCrest, -3.0f + static_cast<float>(k % 16));
  set(P::ReleasePeak, 10.0f + static_cast<float>((k * 11) % 1990));
  set(P::Delta, (k % 97) < 5 ? 1.0f : 0.0f);
  set(P::Color, static_cast<float>(k % 4));
  const bool autoGain = (k / 41) % 2 == 1;
  if (autoGain) set(P::Output, 0.0f);
  set(P::AutoGain, autoGain ? 1.0f : 0.0f);
  set(P::Output, -12.0f + static_cast<float>(k % 25));  // stored as 0 while AUTO GAIN is on
  set(P::Learn, (k / 700) % 4 == 3 ? 0.0f : 1.0f);
  set(P::LearnHit, static_cast<float>(k / 150) + 0.25f);  // a new request every 150 slices
  // A host's scheduled events: an immediate value and a ramp that lands at once.
  AudioUnitParameterEvent events[2] = {};
  events[0].scope = events[1].scope = kAudioUnitScope_Global;
  events[0].parameter = P::Knee;
  events[0].eventType = kParameterEvent_Immediate;
  events[0].eventValues.immediate.value = static_cast<float>((k * 5) % 25);
  events[1].parameter = P::Threshold;
  events[1].eventType = kParameterEvent_Ramped;
  events[1].eventValues.ramp.endValue = -48.0f + static_cast<float>(k % 49);
  unit.scheduleParameters(events, 2);
}

TEST(RealtimeAllocation, RenderingWithMovingControlsNeverAllocates) {
  auto unit = makeUnit();
  unit->prepare(48000.0, kMaxFrames, 2);

  // Periodic material (one noise burst with a 30 ms decay per period), long enough that any slice can
  // start anywhere in the first kMaterialFrames.
  std::vector<float> material[2];
  uint32_t seed = 7;
  for (auto& ch : material) ch.resize(kMaterialFrames + kMaxFrames);
  for (int i = 0; i < kMaterialFrames + kMaxFrames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    const float envelope = 0.9f * std::exp(-static_cast<float>(i % kPeriod) / 1440.0f);
    material[0][i] = noise * envelope;
    material[1][i] = -0.6f * noise * envelope;
  }
  std::vector<float> output[2] = {std::vector<float>(kMaxFrames), std::vector<float>(kMaxFrames)};
  std::vector<unsigned char> learnBlock(contract::kLearnBlockSize);

  constexpr int kSlices = 3000;
  long allocations = 0;
  long framesRendered = 0;
  float deepestReduction = 0.0f;
  {
    const oru::test::AllocationCount counting;
    uint32_t sizeSeed = 99;
    int position = 0;
    for (int k = 0; k < kSlices; ++k) {
      automate(*unit, k);
      sizeSeed = sizeSeed * 1664525u + 1013904223u;
      int frames = 1 + static_cast<int>(sizeSeed >> 20) % kMaxFrames;
      if (k % 50 == 0) frames = 1;
      if (k % 50 == 1) frames = kMaxFrames;
      const unsigned channels = k % 60 < 5 ? 1u : 2u;
      const float* in[2] = {material[0].data() + position, material[1].data() + position};
      float* out[2] = {output[0].data(), output[1].data()};
      if (k % 2 == 0) {
        unit->process(in, out, channels, static_cast<unsigned>(frames));
      } else {  // in place, as the shell renders by default
        for (unsigned c = 0; c < channels; ++c) std::memcpy(out[c], in[c], sizeof(float) * frames);
        unit->process(out, out, channels, static_cast<unsigned>(frames));
      }
      position = (position + frames) % kMaterialFrames;
      framesRendered += frames;
      float reduction = 0.0f;
      unit->getParameter(P::GainReduction, kAudioUnitScope_Global, 0, &reduction);
      deepestReduction = std::min(deepestReduction, reduction);
      if (k % 5 == 0) unit->customProperty(kLearnPropertyId, learnBlock.data());
    }
    allocations = counting.count();
  }
  EXPECT_EQ(allocations, 0) << "over " << kSlices << " slices, " << framesRendered << " frames";

  // The run did exercise what it claims: compression and several learn captures.
  EXPECT_LT(deepestReduction, -6.0f);
  int32_t hits = 0;
  ASSERT_TRUE(unit->customProperty(kLearnPropertyId, learnBlock.data()));
  std::memcpy(&hits, learnBlock.data() + 4, sizeof hits);
  EXPECT_GE(hits, 3) << "captures started";
}

}  // namespace
