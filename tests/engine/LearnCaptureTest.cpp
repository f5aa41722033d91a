// The learn capture: the overview ring, the trigger and its request, hold-off and capture length, the
// fine and coarse slots with their pre-trigger rings, and the learn block as the view reads it (through
// the plug-in's property, also while another thread renders).
//
// Most cases drive learnTick directly with one magnitude per sample, counted in ticks from a freshly
// prepared processor. Ramps of distinct magnitudes make every slot identifiable: on a rising ramp a
// slot's maximum is its last sample, on a falling one its first.
#include "EngineTestSupport.h"

#include <Sorvanta.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oru::enginetest {
namespace {

constexpr float kFs = 48000.0f;
constexpr int64_t kSlotTicks = 96;                      // overview slot at 48 kHz
constexpr int64_t kCoarseTicks = 48;                    // coarse slot at 48 kHz
constexpr int64_t kCaptureTicks = 3000 * kCoarseTicks;  // 3 s
constexpr int64_t kHoldOffTicks = 2400;                 // 50 ms

// Slot timing: a phase advanced by one per sample; a slot completes at the sample that takes the phase
// to the period, which is then subtracted. Periods are the rate times the slot length formed in single
// precision, so at 48 kHz they are a few millionths of a sample above 96, 48 and 2.4 and the first
// overview and coarse slots after a phase of 0 take one sample more than the rest (the fine period
// is just below 2.4).
float overviewPeriod(float fs) { return fs * 0.002f; }
float finePeriod(float fs) { return fs * 0.00005f; }
float coarsePeriod(float fs) { return 0.001f * fs; }

// The ticks at which slots complete when the phase is 0 before tick from, up to count slots.
std::vector<int64_t> slotEnds(float period, int64_t from, int count) {
  std::vector<int64_t> ends;
  double phase = 0.0;
  for (int64_t t = from; static_cast<int>(ends.size()) < count; ++t) {
    phase += 1.0;
    if (phase >= period) {
      phase -= period;
      ends.push_back(t);
    }
  }
  return ends;
}

// The first tick of each slot of a capture triggered at tick trigger.
std::vector<int64_t> slotStarts(float period, int64_t trigger, int count) {
  std::vector<int64_t> starts{trigger};
  for (int64_t end : slotEnds(period, trigger, count - 1)) starts.push_back(end + 1);
  return starts;
}

// The tick at which a capture triggered at tick trigger completes its last coarse slot.
int64_t captureEnd(int64_t trigger) { return slotEnds(coarsePeriod(kFs), trigger, contract::kPostCoarseSlots).back(); }

using Magnitude = std::function<float(int64_t tick)>;

class LearnRig {
 public:
  explicit LearnRig(float fs = kFs) : dsp(std::make_unique<SorvantaDSP>()), copy(std::make_unique<contract::LearnBlock>()) {
    dsp->prepare(fs);
  }

  SorvantaDSP& engine() { return *dsp; }
  int64_t ticks() const { return tick; }

  // Runs n samples of the learn logic with input magnitudes in(tick); output and reduction are
  // optional.
  void run(int64_t n, const Magnitude& in, const Magnitude& out = {}, const Magnitude& grDb = {}) {
    for (int64_t end = tick + n; tick < end; ++tick)
      dsp->learnTick(in(tick), out ? out(tick) : 0.0f, grDb ? grDb(tick) : 0.0f, learnHit);
  }
  void runUntil(int64_t untilTick, const Magnitude& in) { run(untilTick - tick, in); }

  void request() { ++learnHit; }

  // The block as the view would copy it.
  const contract::LearnBlock& block() {
    dsp->copyLearnBlock(copy.get());
    return *copy;
  }
  int32_t hitCount() { return block().hitCount; }

 private:
  std::unique_ptr<SorvantaDSP> dsp;
  std::unique_ptr<contract::LearnBlock> copy;
  int64_t tick = 0;
  int32_t learnHit = 0;
};

Magnitude level(float value) {
  return [value](int64_t) { return value; };
}

// One sample of magnitude peak at tick at, silence elsewhere.
Magnitude spikeAt(int64_t at, float peak = 0.1f) {
  return [=](int64_t t) { return t == at ? peak : 0.0f; };
}

// A drum-like hit: peak at each start, decaying with 20 ms over 200 ms.
Magnitude hitsAt(std::vector<int64_t> starts, float peak = 0.5f) {
  return [=](int64_t t) {
    float v = 0.0f;
    for (int64_t s : starts)
      if (t >= s && t < s + 9600) v = std::max(v, peak * std::exp(-static_cast<float>(t - s) / 960.0f));
    return v;
  };
}

int64_t seconds(double s) { return framesIn(s, kFs); }

// ---------------------------------------------------------------------------------------------------
// Overview

TEST(LearnOverviewTest, PositionRunsFromOneToSixHundred) {
  LearnRig rig;
  rig.runUntil(kSlotTicks - 2, level(0.0f));
  EXPECT_EQ(rig.block().overviewPos, 0) << "nothing written yet";
  rig.runUntil(contract::kOverviewSlots * kSlotTicks - 3, level(0.0f));
  ASSERT_EQ(rig.block().overviewPos, 599);
  // The 600th slot completes at tick 600 x 96 (give or take the single-precision period), then one
  // slot per 96 samples: the 601st writes the first entry again.
  while (rig.block().overviewPos == 599) rig.run(1, level(0.0f));
  EXPECT_EQ(rig.block().overviewPos, 600);
  EXPECT_NEAR(static_cast<double>(rig.ticks()), static_cast<double>(contract::kOverviewSlots * kSlotTicks), 1.0);
  rig.run(kSlotTicks - 1, level(0.0f));
  EXPECT_EQ(rig.block().overviewPos, 600);
  rig.run(1, level(0.0f));
  EXPECT_EQ(rig.block().overviewPos, 1);
  rig.run(49 * kSlotTicks, level(0.0f));
  EXPECT_EQ(rig.block().overviewPos, 50);
}

TEST(LearnOverviewTest, SlotsHoldTheirOwnMaximaAndMinimum) {
  // Slot s peaks at a position that walks through the slot (its first to its last sample), and the
  // peaks fall from slot to slot, so a maximum carried over from the previous slot or a sample counted
  // in the wrong slot shows. Every 13th slot has no reduction at all: its minimum is 0.
  std::vector<int64_t> slotOfTick;
  std::vector<int64_t> firstTick{0};
  for (int64_t end : slotEnds(overviewPeriod(kFs), 0, 650)) {
    slotOfTick.resize(static_cast<size_t>(end + 1), static_cast<int64_t>(firstTick.size() - 1));
    firstTick.push_back(end + 1);
  }
  auto slot = [&](int64_t t) { return slotOfTick[static_cast<size_t>(t)]; };
  auto at = [&](int64_t t) { return t - firstTick[static_cast<size_t>(slot(t))]; };
  auto inPeak = [](int64_t s) { return 0.9f - 0.001f * static_cast<float>(s); };
  auto outPeak = [](int64_t s) { return 0.45f - 0.0005f * static_cast<float>(s); };
  auto grLow = [](int64_t s) { return s % 13 == 0 ? 0.0f : -0.5f - static_cast<float>(s % 13); };
  const Magnitude in = [&](int64_t t) {
    return at(t) == slot(t) % kSlotTicks ? inPeak(slot(t)) : 0.5f * inPeak(slot(t));
  };
  const Magnitude out = [&](int64_t t) {
    return at(t) == kSlotTicks - 1 - slot(t) % kSlotTicks ? outPeak(slot(t)) : 0.1f * outPeak(slot(t));
  };
  const Magnitude gr = [&](int64_t t) {
    if (grLow(slot(t)) == 0.0f) return 0.0f;
    return at(t) == (slot(t) * 7) % kSlotTicks ? grLow(slot(t)) : -0.25f;
  };
  LearnRig rig;
  rig.run(static_cast<int64_t>(slotOfTick.size()), in, out, gr);
  const contract::LearnBlock& b = rig.block();
  ASSERT_EQ(b.overviewPos, 50);
  for (int k = 0; k < contract::kOverviewSlots; ++k) {
    const int64_t s = k < 50 ? 600 + k : k;  // the ring keeps the latest 600 slots
    SCOPED_TRACE(::testing::Message() << "entry " << k << " (slot " << s << ")");
    ASSERT_EQ(b.ovIn[k], inPeak(s));
    ASSERT_EQ(b.ovOut[k], outPeak(s));
    ASSERT_EQ(b.ovGr[k], grLow(s));
  }
}

// ---------------------------------------------------------------------------------------------------
// Trigger

// Runs until hitCount first changes or maxTicks pass, reading the block after every tick; the tick of
// the change, or -1.
int64_t tickOfTrigger(LearnRig& rig, const Magnitude& in, int64_t maxTicks) {
  const int32_t before = rig.hitCount();
  for (int64_t n = 0; n < maxTicks; ++n) {
    rig.run(1, in);
    if (rig.hitCount() != before) return rig.ticks() - 1;
  }
  return -1;
}

// The tick of the first capture of a fresh processor fed in, or -1 within maxTicks: found in steps of
// 10 ms, then tick by tick in a second processor.
int64_t firstTrigger(const Magnitude& in, int64_t maxTicks) {
  constexpr int64_t kStep = 480;
  LearnRig scout;
  while (scout.ticks() < maxTicks && scout.hitCount() == 0) scout.run(std::min(kStep, maxTicks - scout.ticks()), in);
  if (scout.hitCount() == 0) return -1;
  LearnRig rig;
  rig.run(scout.ticks() - kStep, in);
  return tickOfTrigger(rig, in, kStep);
}

TEST(LearnTriggerTest, NeedsAFastRiseAboveMinus26Dbfs) {
  constexpr int64_t kOnset = 4800;
  struct Case {
    const char* name;
    Magnitude in;
    int64_t expectedTick;  // -1: never
  };
  const Case cases[] = {
      {"-30 dBFS step", [](int64_t t) { return t >= kOnset ? 0.0316f : 0.0f; }, -1},
      {"-20 dBFS step", [](int64_t t) { return t >= kOnset ? 0.1f : 0.0f; }, kOnset},
      // 0.012, 0.024, 0.036, 0.048, 0.060: the first sample above 0.05 is the fifth.
      {"-20 dBFS ramp",
       [](int64_t t) { return t < kOnset ? 0.0f : std::min(0.1f, 0.012f * static_cast<float>(t - kOnset + 1)); },
       kOnset + 4},
      // A swell that the 150 ms average follows: never three times the average once above 0.05.
      {"slow swell",
       [](int64_t t) { return t < kOnset ? 0.0f : std::min(0.5f, static_cast<float>(t - kOnset) * 0.25f / kFs); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstTrigger(c.in, seconds(2.5)), c.expectedTick);
  }
}

TEST(LearnTriggerTest, SteadySignalDoesNotTriggerHoweverLoud) {
  // The onset of a steady 0.5 from silence is a hit; once the average has settled neither the steady
  // level nor a step to 0.9 (less than three times it) triggers, even with a request.
  LearnRig rig;
  auto in = [](int64_t t) { return t < seconds(5.0) ? 0.5f : 0.9f; };
  EXPECT_EQ(tickOfTrigger(rig, in, 10), 0);
  rig.runUntil(seconds(4.0), in);
  rig.request();
  rig.runUntil(seconds(6.0), in);
  EXPECT_EQ(rig.hitCount(), 1);
}

TEST(LearnTriggerTest, FineSlotsMeetAtTheTriggerSample) {
  // Before the trigger a rising ramp below 0.05 (each fine slot holds its last sample), from the
  // trigger a falling one (each slot holds its first sample), starting with 0.2 at the trigger.
  constexpr int64_t kTrigger = 24001;  // one sample into an open fine slot
  std::vector<float> values(static_cast<size_t>(kTrigger + 6000));
  for (int64_t t = 0; t < static_cast<int64_t>(values.size()); ++t)
    values[t] =
        t < kTrigger ? 0.01f + 1.5e-6f * static_cast<float>(t) : 0.2f - 1e-6f * static_cast<float>(t - kTrigger);
  const Magnitude in = [&](int64_t t) { return values[static_cast<size_t>(t)]; };

  LearnRig rig;
  rig.runUntil(kTrigger, in);
  ASSERT_EQ(rig.hitCount(), 0);
  rig.run(1, in);
  ASSERT_EQ(rig.hitCount(), 1) << "the trigger sample";
  rig.runUntil(static_cast<int64_t>(values.size()), in);
  const contract::LearnBlock& b = rig.block();

  // preFine: the last 400 slots completed before the trigger sample, oldest first. The slot still open
  // at the trigger (up to two samples) is dropped, not carried into the capture.
  std::vector<int64_t> before = slotEnds(finePeriod(kFs), 0, 10100);
  while (before.back() >= kTrigger) before.pop_back();
  ASSERT_GE(before.back(), kTrigger - 3);
  before.erase(before.begin(), before.end() - contract::kPreFineSlots);
  for (int j = 0; j < contract::kPreFineSlots; ++j) ASSERT_EQ(b.preFine[j], values[before[j]]) << "preFine " << j;

  // postFine: the slots restart at the trigger sample, so the first one is three samples long (the
  // phase reaches 2.4 at its third sample).
  const std::vector<int64_t> after = slotStarts(finePeriod(kFs), kTrigger, contract::kPostFineSlots);
  EXPECT_EQ(b.postFine[0], 0.2f);
  EXPECT_EQ(after[1], kTrigger + 3);
  for (int k = 0; k < contract::kPostFineSlots; ++k) ASSERT_EQ(b.postFine[k], values[after[k]]) << "postFine " << k;
}

TEST(LearnTriggerTest, SlotsKeepTheFractionOfTheirPeriod) {
  // Fine slots of 50 us and coarse slots of 1 ms average their period in samples at any rate, whole or
  // not: at 48 kHz fine slots alternate 3, 2, 3, 2, 2 samples (2.4 on average).
  struct Case {
    float fs;
    double finePeriod, coarsePeriod;
  };
  for (const Case c : {Case{48000.0f, 2.4, 48.0}, Case{44100.0f, 2.205, 44.1}, Case{96000.0f, 4.8, 96.0}}) {
    SCOPED_TRACE(::testing::Message() << c.fs << " Hz");
    // A falling ramp that triggers at tick 0: each slot holds its first sample, which names its tick.
    const int64_t total = static_cast<int64_t>(3.1 * c.fs);
    std::vector<float> values(static_cast<size_t>(total));
    for (int64_t t = 0; t < total; ++t) values[t] = 0.2f - 0.15f * static_cast<float>(t) / static_cast<float>(total);
    LearnRig rig(c.fs);
    rig.run(total, [&](int64_t t) { return values[static_cast<size_t>(t)]; });
    const contract::LearnBlock& b = rig.block();
    ASSERT_EQ(b.hitCount, 1);
    auto starts = [&](const float* slots, int n) {
      std::vector<int64_t> ticks;
      for (int k = 0; k < n; ++k)
        ticks.push_back(std::lower_bound(values.begin(), values.end(), slots[k], std::greater<>()) - values.begin());
      return ticks;
    };
    auto expectLengths = [](const std::vector<int64_t>& ticks, double period, const char* what) {
      EXPECT_EQ(ticks.front(), 0) << what;
      EXPECT_NEAR(static_cast<double>(ticks.back()) / static_cast<double>(ticks.size() - 1), period, 1e-3) << what;
      const int64_t shortest = static_cast<int64_t>(std::floor(period));
      for (size_t k = 1; k < ticks.size(); ++k) {
        const int64_t len = ticks[k] - ticks[k - 1];
        ASSERT_TRUE(len == shortest || len == shortest + 1) << what << " slot " << k - 1 << ": " << len;
      }
    };
    const std::vector<int64_t> fine = starts(b.postFine, contract::kPostFineSlots);
    expectLengths(fine, c.finePeriod, "fine");
    expectLengths(starts(b.postCoarse, contract::kPostCoarseSlots), c.coarsePeriod, "coarse");
    if (c.fs == 48000.0f) {
      for (size_t k = 0; k + 5 < fine.size(); k += 5)
        ASSERT_EQ(fine[k + 5] - fine[k], 12) << "five fine slots from slot " << k;
    }
  }
}

TEST(LearnTriggerTest, PreCoarseHoldsTheLastSecondOldestFirst) {
  // 1.5 s of a rising ramp (the 1000-slot ring wraps), then a hit and a falling ramp: each slot before
  // the trigger holds its last sample, each one after it its first.
  constexpr int64_t kTrigger = 72000;
  auto in = [](int64_t t) {
    return t < kTrigger ? 0.001f + 3e-7f * static_cast<float>(t) : 0.2f - 1e-6f * static_cast<float>(t - kTrigger);
  };
  LearnRig rig;
  rig.runUntil(captureEnd(kTrigger) + 1, in);
  const contract::LearnBlock& b = rig.block();
  ASSERT_EQ(b.hitCount, 1);
  std::vector<int64_t> before = slotEnds(coarsePeriod(kFs), 0, 1500);
  while (before.back() >= kTrigger) before.pop_back();
  ASSERT_GE(before.back(), kTrigger - kCoarseTicks);
  before.erase(before.begin(), before.end() - contract::kPreCoarseSlots);
  for (int j = 0; j < contract::kPreCoarseSlots; ++j) ASSERT_EQ(b.preCoarse[j], in(before[j])) << "preCoarse " << j;
  const std::vector<int64_t> after = slotStarts(coarsePeriod(kFs), kTrigger, contract::kPostCoarseSlots);
  for (int k = 0; k < contract::kPostCoarseSlots; ++k) ASSERT_EQ(b.postCoarse[k], in(after[k])) << "postCoarse " << k;
}

// ---------------------------------------------------------------------------------------------------
// Requests, capture length and hold-off

TEST(LearnRequestTest, HoldOffOfFiftyMsFollowsACompletedCapture) {
  // A fresh processor captures the spike at tick 0. 50 ms (kHoldOffTicks) after the tick at which the
  // capture's last coarse slot completes a hit may trigger again. A request made during the capture is
  // remembered. A spike keeps the fast follower above 0.05 for about 165 samples, so a spike just before
  // the end of the hold-off triggers when it ends.
  const int64_t end = captureEnd(0);
  ASSERT_NEAR(static_cast<double>(end), static_cast<double>(kCaptureTicks), 1.0);
  const int64_t kFirstAllowed = end + kHoldOffTicks;
  struct Case {
    int64_t spike;
    int64_t expectedTick;  // -1: no second capture
  };
  const Case cases[] = {
      {kFirstAllowed, kFirstAllowed},
      {kFirstAllowed + 7, kFirstAllowed + 7},
      {kFirstAllowed - 1, kFirstAllowed},
      {kFirstAllowed - 200, -1},
      {end, -1},  // the capture is still running at this tick
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spike at " << c.spike);
    LearnRig rig;
    auto in = [&](int64_t t) { return t == 0 || t == c.spike ? 0.1f : 0.0f; };
    rig.run(1, in);
    ASSERT_EQ(rig.hitCount(), 1);
    rig.runUntil(seconds(1.0), in);
    rig.request();
    rig.runUntil(std::min(c.spike, kFirstAllowed) - 1, in);
    ASSERT_EQ(rig.hitCount(), 1);
    EXPECT_EQ(tickOfTrigger(rig, in, 400), c.expectedTick);
  }
}

TEST(LearnRequestTest, HitsOneSecondApart) {
  struct Case {
    const char* name;
    std::vector<int64_t> hits;
    std::vector<int64_t> requests;
    int32_t expectedCount;
  };
  const Case cases[] = {
      {"one request", {0, seconds(1.0)}, {}, 1},
      // The second request comes during the first capture, which is still running at the second hit.
      {"second request before the second hit", {0, seconds(1.0)}, {seconds(0.5)}, 1},
      // Remembered until the capture (3 s) and its hold-off (50 ms) are over.
      {"third hit after 3.05 s", {0, seconds(1.0), seconds(3.06)}, {seconds(0.5)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LearnRig rig;
    const Magnitude in = hitsAt(c.hits);
    for (int64_t r : c.requests) {
      rig.runUntil(r, in);
      rig.request();
    }
    rig.runUntil(seconds(7.0), in);
    const contract::LearnBlock& b = rig.block();
    EXPECT_EQ(b.hitCount, c.expectedCount);
    if (c.expectedCount == 1) {
      // The first capture saw the second hit one second in.
      EXPECT_EQ(b.postCoarse[0], 0.5f);
      EXPECT_EQ(*std::max_element(b.postCoarse + 995, b.postCoarse + 1005), 0.5f);
    } else {
      EXPECT_EQ(b.postCoarse[0], 0.5f) << "the capture of the last hit";
      EXPECT_EQ(*std::max_element(b.preCoarse, b.preCoarse + contract::kPreCoarseSlots), 0.0f)
          << "no hit in the second before it";
    }
  }
}

TEST(LearnRequestTest, WithoutARequestOnlyTheFirstHitIsCaptured) {
  // Through the processor: LEARN on, a hit every 500 ms for 10 s, no new request. The overview keeps
  // moving, one slot per 2 ms.
  DspRig rig(kFs, 2);
  rig.params = uncompressed();
  rig.params.learn = true;
  std::vector<int64_t> starts;
  for (int k = 0; k < 20; ++k) starts.push_back(seconds(0.1 + 0.5 * k));
  const Magnitude hits = hitsAt(starts);
  auto learnBlock = std::make_unique<contract::LearnBlock>();
  const std::vector<int64_t> overviewEnds = slotEnds(overviewPeriod(kFs), 0, 6000);
  for (int second = 1; second <= 10; ++second) {
    rig.run(seconds(1.0), [&](int64_t t, int) { return hits(t); });
    rig.engine().copyLearnBlock(learnBlock.get());
    SCOPED_TRACE(::testing::Message() << second << " s");
    EXPECT_EQ(learnBlock->hitCount, 1);
    const auto slots =
        std::count_if(overviewEnds.begin(), overviewEnds.end(), [&](int64_t end) { return end < rig.framesDone(); });
    EXPECT_EQ(learnBlock->overviewPos, (slots - 1) % contract::kOverviewSlots + 1);
  }
}

TEST(LearnRequestTest, LearnOffFreezesTheBlockAndTheRequestDetection) {
  DspRig rig(kFs, 2);
  rig.params = uncompressed();
  rig.params.learn = true;
  const Magnitude hits = hitsAt({seconds(0.5), seconds(2.0), seconds(2.6), seconds(5.0), seconds(7.0)});
  auto signal = [&](int64_t t, int) { return hits(t); };
  rig.run(seconds(1.0) + 37, signal);  // stop inside an overview slot
  auto frozen = std::make_unique<contract::LearnBlock>();
  auto now = std::make_unique<contract::LearnBlock>();
  rig.engine().copyLearnBlock(frozen.get());
  ASSERT_EQ(frozen->hitCount, 1);

  // LEARN off for 2 s with hits and a request made and taken back: nothing of the capture moves.
  rig.params.learn = false;
  rig.run(seconds(0.5), signal);
  rig.params.learnHit = 1;
  rig.run(seconds(1.0), signal);
  rig.params.learnHit = 0;
  rig.run(seconds(0.5), signal);
  rig.engine().copyLearnBlock(now.get());
  EXPECT_EQ(std::memcmp(frozen.get(), now.get(), sizeof(contract::LearnBlock)), 0);

  // On again: the overview resumes inside the slot it stopped in, so 10 slots' worth of samples add
  // exactly 10 slots.
  rig.params.learn = true;
  rig.run(10 * kSlotTicks, signal);
  rig.engine().copyLearnBlock(now.get());
  EXPECT_EQ(now->overviewPos, (frozen->overviewPos + 10 - 1) % contract::kOverviewSlots + 1);
  // The request came and went while LEARN was off: the later hits (after the capture ends) stay
  // uncaptured.
  rig.run(seconds(6.0), signal);
  rig.engine().copyLearnBlock(now.get());
  EXPECT_EQ(now->hitCount, 1);
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

TEST(LearnLifecycleTest, PrepareAndResetLeaveARunningCapture) {
  // Falling ramp from the trigger at tick 0; reset and prepare in the middle of the capture. The block
  // is untouched by both and the capture runs on to its 3000 coarse slots as if nothing had happened.
  auto in = [](int64_t t) { return 0.2f - 1e-6f * static_cast<float>(t); };
  LearnRig rig;
  rig.runUntil(seconds(1.0) + 5, in);
  auto before = std::make_unique<contract::LearnBlock>(rig.block());
  ASSERT_EQ(before->hitCount, 1);
  rig.engine().reset();
  EXPECT_EQ(std::memcmp(before.get(), &rig.block(), sizeof(contract::LearnBlock)), 0);
  rig.runUntil(seconds(2.0) + 11, in);
  *before = rig.block();
  rig.engine().prepare(kFs);
  EXPECT_EQ(std::memcmp(before.get(), &rig.block(), sizeof(contract::LearnBlock)), 0);

  const int64_t end = captureEnd(0);
  rig.runUntil(end + seconds(1.0), [&](int64_t t) { return t <= end ? in(t) : (t % 4800 == 0 ? 0.5f : 0.0f); });
  const contract::LearnBlock& b = rig.block();
  const std::vector<int64_t> starts = slotStarts(coarsePeriod(kFs), 0, contract::kPostCoarseSlots);
  for (int k = 0; k < contract::kPostCoarseSlots; ++k) ASSERT_EQ(b.postCoarse[k], in(starts[k])) << "postCoarse " << k;
  EXPECT_EQ(b.hitCount, 1) << "still no request: the later spikes are not captured";
}

TEST(LearnLifecycleTest, PrepareEmptiesTheRingsResetDoesNot) {
  struct Case {
    const char* name;
    void (*lifecycle)(SorvantaDSP&);
    float history;
  };
  const Case cases[] = {
      {"reset", [](SorvantaDSP& d) { d.reset(); }, 0.02f},
      {"prepare", [](SorvantaDSP& d) { d.prepare(kFs); }, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LearnRig rig;
    rig.run(seconds(2.0), level(0.02f));  // below the trigger level: history only
    c.lifecycle(rig.engine());
    rig.run(1, level(0.2f));
    const contract::LearnBlock& b = rig.block();
    ASSERT_EQ(b.hitCount, 1);
    for (float v : b.preFine) ASSERT_EQ(v, c.history);
    for (float v : b.preCoarse) ASSERT_EQ(v, c.history);
  }
}

TEST(LearnLifecycleTest, HitCountCountsEveryCaptureAndIsNeverCleared) {
  LearnRig rig;
  for (int32_t capture = 1; capture <= 3; ++capture) {
    const int64_t hit = rig.ticks() + 100;
    rig.run(seconds(3.2), spikeAt(hit));
    EXPECT_EQ(rig.hitCount(), capture);
    rig.engine().reset();
    rig.engine().prepare(capture == 2 ? 44100.0f : kFs);
    EXPECT_EQ(rig.hitCount(), capture);
    rig.request();
  }
}

// ---------------------------------------------------------------------------------------------------
// Through the plug-in

std::unique_ptr<Sorvanta> preparedUnit() {
  auto unit = std::make_unique<Sorvanta>(nullptr, AudioComponentDescription{kAudioUnitType_Effect, 0, 0, 0, 0});
  unit->prepare(kFs, 512, 2);
  unit->reset();
  return unit;
}

void set(Sorvanta& unit, AudioUnitParameterID id, float value) {
  ASSERT_EQ(unit.setParameter(id, kAudioUnitScope_Global, 0, value, 0), noErr);
}

// Renders frames of the clip (silence past its end) from frame `from` in slices of blockFrames.
void render(Sorvanta& unit, const Clip& clip, int64_t from, int64_t frames, unsigned blockFrames) {
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(blockFrames);
    out[c].resize(blockFrames);
  }
  const float* inPtr[2] = {in[0].data(), in[1].data()};
  float* outPtr[2] = {out[0].data(), out[1].data()};
  const int64_t clipFrames = static_cast<int64_t>(clip.channels[0].size());
  for (int64_t at = from; at < from + frames; at += blockFrames) {
    const unsigned n = static_cast<unsigned>(std::min<int64_t>(blockFrames, from + frames - at));
    for (int c = 0; c < 2; ++c)
      for (unsigned i = 0; i < n; ++i) in[c][i] = at + i < clipFrames ? clip.channels[c][at + i] : 0.0f;
    unit.process(inPtr, outPtr, 2, n);
  }
}

TEST(LearnPluginTest, SnareAfterSilenceIsCapturedAtItsOnset) {
  // hit_snare.wav: 1 s of digital zero, then a snare from sample 48000. A fresh instance with LEARN on
  // and no request triggers at the first sample above 0.05; the learn input is the dry signal after the
  // look-ahead delay, so the capture starts latency samples later. The coarse capture is the snare's
  // envelope: the largest magnitude of either channel in each millisecond.
  const Clip clip = readPcmWav(std::string(ORU_ASSETS_DIR) + "/audio/hit_snare.wav");  // not linked to libsndfile
  ASSERT_EQ(clip.sampleRate, 48000.0);
  ASSERT_EQ(clip.channels.size(), 2u);
  auto magnitude = [&](int64_t i) {
    return i < static_cast<int64_t>(clip.channels[0].size())
               ? std::max(std::fabs(clip.channels[0][i]), std::fabs(clip.channels[1][i]))
               : 0.0f;
  };
  for (int64_t i = 0; i < 48000; ++i) ASSERT_EQ(magnitude(i), 0.0f);
  ASSERT_GT(magnitude(48000), 0.0f);
  int64_t onset = 48000;
  while (magnitude(onset) <= 0.05f) ++onset;

  auto unit = preparedUnit();
  set(*unit, SorvantaParam::Learn, 1.0f);
  const int64_t latency = std::lround(unit->latencySeconds() * kFs);
  const int64_t trigger = onset + latency;
  auto block = std::make_unique<contract::LearnBlock>();
  auto read = [&] {
    EXPECT_TRUE(unit->customProperty(kLearnPropertyId, block.get()));
    return block->hitCount;
  };
  render(*unit, clip, 0, trigger, 512);
  EXPECT_EQ(read(), 0);
  render(*unit, clip, trigger, 1, 1);
  EXPECT_EQ(read(), 1) << "at the snare's first sample above 0.05";
  render(*unit, clip, trigger + 1, kCaptureTicks + 4800, 512);
  ASSERT_EQ(read(), 1);

  float peak = 0.0f;
  std::vector<int64_t> starts = slotStarts(coarsePeriod(kFs), trigger, contract::kPostCoarseSlots + 1);
  for (int64_t& s : starts) s -= latency;  // in clip samples
  for (int k = 0; k < contract::kPostCoarseSlots; ++k) {
    float expected = 0.0f;
    for (int64_t i = starts[k]; i < starts[k + 1]; ++i) expected = std::max(expected, magnitude(i));
    ASSERT_EQ(block->postCoarse[k], expected) << "postCoarse " << k;
    peak = std::max(peak, expected);
  }
  EXPECT_NEAR(linearToDb(peak), -0.02, 0.01) << "the clip's sample peak";
  EXPECT_EQ(block->postFine[0], std::max({magnitude(onset), magnitude(onset + 1), magnitude(onset + 2)}));
  EXPECT_LT(*std::max_element(block->preCoarse, block->preCoarse + contract::kPreCoarseSlots), 0.05f);
}

TEST(LearnPluginTest, CopiesWhileRenderingSeeAConsistentBlock) {
  // One thread renders with LEARN on (a hit every 400 ms, a request every 3.2 s, so captures keep
  // starting and running) while another copies the block through the property as fast as it can. Every
  // copy is readable, hitCount never goes back and overviewPos stays in range.
  auto unit = preparedUnit();
  set(*unit, SorvantaParam::Learn, 1.0f);
  std::atomic<bool> done = false;
  std::atomic<int> copies = 0;
  int32_t lowestPos = 600, highestPos = 0, decreases = 0;

  std::thread reader([&] {
    auto b = std::make_unique<contract::LearnBlock>();
    int32_t last = 0;
    do {
      unit->customProperty(kLearnPropertyId, b.get());
      if (b->hitCount < last) ++decreases;
      last = b->hitCount;
      lowestPos = std::min(lowestPos, b->overviewPos);
      highestPos = std::max(highestPos, b->overviewPos);
      copies.fetch_add(1, std::memory_order_relaxed);
    } while (!done.load(std::memory_order_acquire));
  });

  constexpr unsigned kBlock = 256;
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].assign(kBlock, 0.0f);
    out[c].assign(kBlock, 0.0f);
  }
  const float* inPtr[2] = {in[0].data(), in[1].data()};
  float* outPtr[2] = {out[0].data(), out[1].data()};
  const int64_t total = seconds(10.0);
  int requests = 0;
  for (int64_t at = 0; at < total; at += kBlock) {
    for (unsigned i = 0; i < kBlock; ++i) {
      const int64_t t = (at + i) % seconds(0.4);
      in[0][i] = in[1][i] = t < 4800 ? 0.5f * std::exp(-static_cast<float>(t) / 480.0f) : 0.0f;
    }
    if (at / seconds(3.2) > requests) set(*unit, SorvantaParam::LearnHit, static_cast<float>(++requests));
    unit->process(inPtr, outPtr, 2, kBlock);
    // Give the reader a chance to run between slices.
    if (at % (kBlock * 16) == 0) std::this_thread::yield();
  }
  done.store(true, std::memory_order_release);
  reader.join();
  auto last = std::make_unique<contract::LearnBlock>();
  unit->customProperty(kLearnPropertyId, last.get());

  EXPECT_GT(copies.load(), 0);
  EXPECT_EQ(decreases, 0);
  EXPECT_GE(lowestPos, 0);
  EXPECT_LE(highestPos, 600);
  // Captures of the hits at 0, 3.2, 6.4 and 9.6 s: each request comes with a hit, after the previous
  // capture and its hold-off.
  EXPECT_EQ(last->hitCount, 4);
}

}  // namespace
}  // namespace oru::enginetest
