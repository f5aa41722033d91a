// The product's plug-in class driven like a host: its parameter, preset and channel tables as the host
// sees them, the output lock, latency, the learn property, the control snapshot handed to the processor
// and the meters written back after each slice.
#include <Sorvanta.h>
#include <SorvantaDSP.h>
#include <SorvantaParameters.h>

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <oru/CFRef.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Channels = std::vector<std::vector<float>>;
using P = SorvantaParam;

// sine() takes its phase from this rate whatever rate the unit was prepared at, so its hz argument
// is true only for units running at 48 kHz.
constexpr double kFs = 48000.0;

// Returns a unit on which prepare has not been called. The table tests and the latency and
// property tests use it this way on purpose, to check what a host can read before rendering is set
// up.
std::unique_ptr<Sorvanta> makeUnit() {
  return std::make_unique<Sorvanta>(nullptr, AudioComponentDescription{kAudioUnitType_Effect, 0x53727674,
                                                                       0x54726C76, 0, 0});
}

// Prepared for two channels, yet the mono tests use it too: the channel count of a slice comes
// from the process call, not from prepare.
std::unique_ptr<Sorvanta> preparedUnit(double fs = kFs) {
  auto unit = makeUnit();
  unit->prepare(fs, 4096, 2);
  return unit;
}

float get(const Sorvanta& unit, AudioUnitParameterID id) {
  // Starting from NaN means a getter that returns noErr without storing a value still fails the
  // caller's comparison, because NaN equals nothing.
  float value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(unit.getParameter(id, kAudioUnitScope_Global, 0, &value), noErr) << id;
  return value;
}

// Checks only the status, not the stored value. A write that is clamped or held at zero also
// returns noErr, so tests that care about the result read it back with get.
void set(Sorvanta& unit, AudioUnitParameterID id, float value) {
  EXPECT_EQ(unit.setParameter(id, kAudioUnitScope_Global, 0, value, 0), noErr) << id;
}

// Runs in through the unit in slices of blockFrames (the channel count is in.size()).
Channels render(Sorvanta& unit, const Channels& in, unsigned blockFrames = 512) {
  // Needs at least one channel, since the length is read from in[0], and every other channel must
  // be as long as that one.
  const unsigned channels = static_cast<unsigned>(in.size());
  const unsigned frames = static_cast<unsigned>(in[0].size());
  // Output goes to buffers of its own, so the input stays intact and can be rendered again through
  // another unit or processor.
  Channels out(in.size(), std::vector<float>(frames));
  std::vector<const float*> inPtr(channels);
  std::vector<float*> outPtr(channels);
  // The last slice is shortened to what is left: 160000 frames in blocks of 512 give 312 full
  // slices and one of 256.
  for (unsigned start = 0; start < frames; start += blockFrames) {
    for (unsigned c = 0; c < channels; ++c) {
      inPtr[c] = in[c].data() + start;
      outPtr[c] = out[c].data() + start;
    }
    unit.process(inPtr.data(), outPtr.data(), channels, std::min(blockFrames, frames - start));
  }
  return out;
}

Channels constant(float value, unsigned frames, unsigned channels = 2) {
  return Channels(channels, std::vector<float>(frames, value));
}

// Each call starts at phase zero and puts the same wave in every channel. At 1000 Hz a period is
// 48 samples, so sample 12 falls on the crest and the sampled peak equals the amplitude, which the
// full-scale meter tests rely on.
Channels sine(float amplitude, double hz, unsigned frames, unsigned channels = 2) {
  std::vector<float> wave(frames);
  for (unsigned i = 0; i < frames; ++i)
    wave[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kFs));
  return Channels(channels, wave);
}

// Noise bursts every 250 ms with a 30 ms decay, the right channel 6 dB under the left: transients, release
// and a stereo image for the controls to act on.
Channels bursts(unsigned frames) {
  Channels out = constant(0.0f, frames);
  // The fixed seed makes every call return the same samples, so two units or two processors can be
  // compared on identical material.
  uint32_t seed = 1;
  for (unsigned i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 gives 0 up to just
    // under 2, and subtracting 1 gives noise from -1 up to just under 1. The unsigned
    // multiplication above wraps by definition.
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    // 12000 samples are 250 ms and 1440 are 30 ms at 48 kHz. By the end of a period the envelope
    // has fallen to about 0.0002, so the level is almost silent before the next burst jumps back
    // to 0.9.
    const float envelope = 0.9f * std::exp(-static_cast<float>(i % 12000) / 1440.0f);
    out[0][i] = noise * envelope;
    out[1][i] = 0.5f * noise * envelope;
  }
  return out;
}

// Returns the index of the first sample whose bits differ, or -1 when there is none. Comparing
// bits tells -0 from +0 and accepts identical NaNs, which == would not. b must be at least as long
// as a.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return static_cast<long>(i);
  return -1;
}

// A null string, or one that does not fit the buffer, becomes a marker text, so a comparison fails
// with a readable message instead of crashing.
std::string text(CFStringRef s) {
  char buffer[256] = {};
  if (s == nullptr || !CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<none>";
  return buffer;
}

// The same eleven parameters that kExpectedRows marks readOnly. Nothing ties the two lists
// together, so a new meter has to be added to both.
const AudioUnitParameterID kMeters[] = {P::InL,   P::InR,        P::GainReduction, P::OutPeak,
                                        P::OutRms, P::OutLufs,   P::OverL,         P::OverR,
                                        P::AutoMakeup, P::DetectorLevel, P::MatchGain};

// ---------------------------------------------------------------------------------------------------------
// Tables

struct ExpectedRow {
  // A row carries no ID: its position in kExpectedRows is the parameter ID, so inserting or moving
  // a row shifts the expectation for all rows after it.
  const char* name;
  float minValue, maxValue, defaultValue;
  AudioUnitParameterUnit unit;
  // Left empty for a parameter without named values; copyValueStrings must then return null rather
  // than an empty array.
  std::vector<std::string> valueStrings;
  // readOnly also selects the host flags the test expects, while notInPresets is compared with the
  // definition alone.
  bool readOnly, notInPresets;
};

// Must stay above kExpectedRows: the rows copy this vector while they are initialised, and objects
// in one source file are initialised in order of definition.
const std::vector<std::string> kOffOn{"Off", "On"};

// The product's parameters as documented for hosts and the view.
const ExpectedRow kExpectedRows[] = {
    {"THRESHOLD", -48, 0, -20, 13, {}, false, false},
    {"RATIO", 1, 20, 2, 25, {}, false, false},
    {"ATTACK", 0.1f, 100, 10, 24, {}, false, false},
    {"RELEASE", 10, 2000, 120, 24, {}, false, false},
    {"KNEE", 0, 24, 8, 13, {}, false, false},
    {"SC HPF", 20, 500, 60, 8, {}, false, false},
    {"OUTPUT", -12, 12, 0, 13, {}, false, false},
    {"MIX", 0, 100, 100, 3, {}, false, false},
    {"AUTO RELEASE", 0, 1, 1, 1, kOffOn, false, false},
    {"LOOK-AHEAD", 0, 1, 0, 1, kOffOn, false, false},
    {"STEREO LINK", 0, 1, 1, 1, kOffOn, false, false},
    {"MID / SIDE", 0, 1, 0, 1, kOffOn, false, false},
    {"AUTO GAIN", 0, 1, 0, 1, kOffOn, false, false},
    {"IN L", -60, 6, -60, 13, {}, true, false},
    {"IN R", -60, 6, -60, 13, {}, true, false},
    {"GAIN REDUCTION", -40, 0, 0, 13, {}, true, false},
    {"OUT PEAK", -60, 6, -60, 13, {}, true, false},
    {"OUT RMS", -60, 6, -60, 13, {}, true, false},
    {"OUT LUFS", -60, 6, -60, 0, {}, true, false},
    {"OVER L", 0, 1, 0, 0, {}, true, false},
    {"OVER R", 0, 1, 0, 0, {}, true, false},
    {"AUTO MAKEUP", -40, 40, 0, 13, {}, true, false},
    {"DETECTOR LEVEL", -60, 0, -60, 13, {}, true, false},
    {"MATCH GAIN", -12, 12, 0, 13, {}, true, false},
    {"PEAK CREST", -3, 12, static_cast<float>(3.2), 13, {}, false, false},
    {"RELEASE PEAK", 10, 2000, 83, 24, {}, false, false},
    {"DELTA", 0, 1, 0, 1, kOffOn, false, false},
    {"COLOR", 0, 3, 1, 1, {"Amber", "Ice", "Green", "Red"}, false, true},
    {"LEARN", 0, 1, 0, 1, kOffOn, false, true},
    {"LEARN HIT", 0, 100000, 0, 0, {}, false, true},
};

TEST(SorvantaTables, EveryParameterRowIsAsDocumented) {
  auto unit = makeUnit();
  // The sizes are asserted first because the loop indexes both the expected rows and paramDefs()
  // by ID.
  ASSERT_EQ(unit->paramCount(), std::size(kExpectedRows));
  ASSERT_EQ(unit->paramDefs().size(), std::size(kExpectedRows));
  for (AudioUnitParameterID id = 0; id < unit->paramCount(); ++id) {
    const ExpectedRow& row = kExpectedRows[id];
    SCOPED_TRACE(row.name);
    AudioUnitParameterInfo info;
    // Filling the struct with junk exposes fields that fillParamInfo leaves unset; otherwise the
    // null unitName and zero clumpID could pass by luck.
    std::memset(&info, 0xA5, sizeof info);
    unit->fillParamInfo(id, info);
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(text(info.cfNameString), row.name);
    EXPECT_EQ(info.unitName, nullptr);
    EXPECT_EQ(info.clumpID, 0u);
    EXPECT_EQ(info.unit, row.unit);
    EXPECT_EQ(info.minValue, row.minValue);
    EXPECT_EQ(info.maxValue, row.maxValue);
    EXPECT_EQ(info.defaultValue, row.defaultValue);
    // Three flag patterns: meters, ordinary controls, and AUTO GAIN, which carries one bit more
    // than the other controls (0xD8000000 against 0xC8000000). AUTO GAIN is also the one control
    // here whose switching changes another parameter, OUTPUT.
    const UInt32 flags = id == P::AutoGain ? 0xD8000000u : row.readOnly ? 0x48008000u : 0xC8000000u;
    EXPECT_EQ(info.flags, flags);
    EXPECT_EQ(get(*unit, id), row.defaultValue) << "value at construction";

    const oru::ParamDef& def = unit->paramDefs()[id];
    EXPECT_EQ(def.readOnly, row.readOnly);
    EXPECT_EQ(def.notInPresets, row.notInPresets);
    EXPECT_FALSE(def.hidden);
    EXPECT_EQ(def.unitName, nullptr);
    ASSERT_EQ(def.valueStrings.size(), row.valueStrings.size());
    for (size_t k = 0; k < row.valueStrings.size(); ++k) EXPECT_EQ(def.valueStrings[k], row.valueStrings[k]);

    // By the Core Foundation copy rule the caller owns the returned array, hence the CFRef. The
    // strings fetched from it below are only borrowed and must not be released.
    const oru::CFRef<CFArrayRef> strings(unit->copyValueStrings(id));
    if (row.valueStrings.empty()) {
      EXPECT_FALSE(strings);
    } else {
      ASSERT_TRUE(strings);
      ASSERT_EQ(CFArrayGetCount(strings.get()), static_cast<CFIndex>(row.valueStrings.size()));
      for (size_t k = 0; k < row.valueStrings.size(); ++k) {
        const void* element = CFArrayGetValueAtIndex(strings.get(), static_cast<CFIndex>(k));
        EXPECT_EQ(text(static_cast<CFStringRef>(element)), row.valueStrings[k]);
      }
    }
  }
  // The list must hold every ID once and in ascending order, the same order as the rows.
  const std::vector<AudioUnitParameterID> list = unit->parameterList();
  ASSERT_EQ(list.size(), 30u);
  for (AudioUnitParameterID id = 0; id < 30; ++id) EXPECT_EQ(list[id], id);
  // The one default that is not a short binary fraction: the single-precision value nearest 3.2.
  EXPECT_EQ(get(*unit, P::PeakCrest), 3.2f);
}

TEST(SorvantaTables, FactoryPresetsAndChannelConfigurations) {
  // Each preset holds 13 values in ID order, THRESHOLD to AUTO GAIN. Controls with later IDs, such
  // as PEAK CREST or DELTA, have no value here. The first preset repeats the table defaults, and
  // all of them keep OUTPUT at 0 and AUTO GAIN off.
  const struct {
    const char* name;
    std::vector<float> values;
  } expected[] = {
      {"Default", {-20, 2, 10, 120, 8, 60, 0, 100, 1, 0, 1, 0, 0}},
      {"Master Gentle", {-14, 1.5f, 30, 250, 12, 80, 0, 100, 1, 1, 1, 0, 0}},
      {"Mix Bus Glue", {-20, 2, 10, 150, 6, 90, 0, 100, 1, 0, 1, 0, 0}},
      {"Transparent Peak", {-10, 4, 1, 80, 4, 40, 0, 100, 0, 1, 1, 0, 0}},
      {"Vocal Leveler", {-24, 3, 5, 180, 10, 100, 0, 100, 1, 0, 0, 0, 0}},
      {"Wide Master M/S", {-16, 1.8f, 20, 200, 10, 60, 0, 100, 1, 1, 0, 1, 0}},
      {"Parallel Clean", {-30, 6, 3, 100, 6, 60, 0, 50, 1, 0, 1, 0, 0}},
  };
  auto unit = makeUnit();
  const std::vector<oru::PresetDef>& presets = unit->presetDefs();
  ASSERT_EQ(presets.size(), std::size(expected));
  for (size_t k = 0; k < presets.size(); ++k) {
    EXPECT_STREQ(presets[k].name, expected[k].name);
    EXPECT_EQ(presets[k].values, expected[k].values) << expected[k].name;
  }
  // Only matching layouts are offered, mono to mono and stereo to stereo, and their order is
  // checked too.
  const std::vector<AUChannelInfo>& configs = unit->channelConfigs();
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].inChannels, 1);
  EXPECT_EQ(configs[0].outChannels, 1);
  EXPECT_EQ(configs[1].inChannels, 2);
  EXPECT_EQ(configs[1].outChannels, 2);
}

TEST(SorvantaTables, AutoGainHoldsOutputAtZero) {
  auto unit = makeUnit();
  // Empties whatever earlier tests left on the main queue, so the count of one further down
  // belongs to this test alone.
  oru_dispatch_drain_main_queue();
  set(*unit, P::Output, 5.0f);
  EXPECT_EQ(get(*unit, P::Output), 5.0f);
  set(*unit, P::AutoGain, 1.0f);
  EXPECT_EQ(get(*unit, P::Output), 0.0f) << "switching AUTO GAIN on pulls OUTPUT to 0";
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u) << "one deferred announcement of OUTPUT";
  for (const float written : {7.0f, -3.0f, 12.0f, -12.0f}) {
    set(*unit, P::Output, written);
    EXPECT_EQ(get(*unit, P::Output), 0.0f) << written;
  }
  set(*unit, P::AutoGain, 0.5f);  // still on
  set(*unit, P::Output, 4.0f);
  // A switch counts as on from 0.5 upwards, so the hold on OUTPUT stays in force.
  EXPECT_EQ(get(*unit, P::Output), 0.0f);
  set(*unit, P::AutoGain, 0.0f);
  set(*unit, P::Output, 4.0f);
  EXPECT_EQ(get(*unit, P::Output), 4.0f);
  // Nothing was queued since the last drain: neither the writes held at 0, nor moving AUTO GAIN
  // from 1 to 0.5, nor switching it off announces anything.
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Latency and the learn property

TEST(SorvantaUnit, LatencyIsTheProcessorsDelayInSeconds) {
  auto unit = makeUnit();
  // Before any prepare the latency is already reported, as if the rate were 48 kHz. LOOK-AHEAD is
  // off by default, so the delay does not depend on that switch being on.
  EXPECT_EQ(unit->latencySeconds(), 144.0 / 48000.0);
  EXPECT_NEAR(unit->latencySeconds(), 0.003, 1e-15);
  // The delay is a whole number of samples: 3 ms at 44.1 kHz would be 132.3, so 132 is used and
  // the latency is 132 / 44100 s, slightly under 3 ms.
  const struct {
    double fs;
    int samples;
  } cases[] = {{44100, 132}, {48000, 144}, {96000, 288}};
  for (const auto& c : cases) {
    unit->prepare(c.fs, 512, 2);
    EXPECT_EQ(unit->latencySeconds(), c.samples / c.fs) << c.fs;
    // Measured: an impulse far below the threshold comes out exactly that many samples late.
    Channels impulse = constant(0.0f, 1024);
    // 0.01 is -40 dB, 20 dB under the default threshold and well below its 8 dB knee, so no gain
    // is applied and the output can be compared exactly.
    impulse[0][0] = impulse[1][0] = 0.01f;
    // One unit serves all three rates, so it is reset after each prepare to start the measurement
    // from silence.
    unit->reset();
    const Channels out = render(*unit, impulse);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[0][i], i == c.samples ? 0.01f : 0.0f) << c.fs << " at " << i;
  }
}

TEST(SorvantaUnit, LearnPropertyIsTheOnlyCustomProperty) {
  auto unit = makeUnit();
  EXPECT_EQ(unit->customPropertySize(kLearnPropertyId), 32808u);
  EXPECT_EQ(kLearnPropertyId, 0xFA66u);
  // The junk fill shows that the call really writes all 32808 bytes, zeros included.
  std::vector<unsigned char> block(32808, 0xA5);
  EXPECT_TRUE(unit->customProperty(kLearnPropertyId, block.data()));
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "never prepared: all zero, byte " << i;

  // Larger than a learn block, so a block written for a wrong ID would land inside the buffer and
  // be found by the scan below instead of overrunning it.
  std::vector<unsigned char> sentinel(65536, 0x5A);
  // kLearnPropertyId is 64102, so the list includes both direct neighbours as well as the
  // extremes.
  for (const unsigned id : {0u, 1u, 64000u, 64101u, 64103u, 0xFFFFFFFFu}) {
    EXPECT_EQ(unit->customPropertySize(id), 0u) << id;
    EXPECT_FALSE(unit->customProperty(id, sentinel.data())) << id;
  }
  for (size_t i = 0; i < sentinel.size(); ++i) ASSERT_EQ(sentinel[i], 0x5A) << "written at " << i;
}

// Reads the running count of captures from bytes 4 to 7 of the learn block. The count is
// cumulative, so the test looks at how it changes between renders.
int32_t hitCount(Sorvanta& unit) {
  std::vector<unsigned char> block(contract::kLearnBlockSize);
  EXPECT_TRUE(unit.customProperty(kLearnPropertyId, block.data()));
  int32_t count;
  std::memcpy(&count, block.data() + 4, sizeof count);
  return count;
}

// A request is a change of the integer LEARN HIT the processor sees: 2 -> 2.9 is no request (truncated to
// 2); 2.9 -> 3 is one.
TEST(SorvantaUnit, LearnHitReachesTheProcessorTruncated) {
  auto unit = preparedUnit();
  // One hit from silence, then long enough for its 3 s capture and the hold-off to pass.
  Channels hit = constant(0.0f, 160000);
  // A 10 ms hit starting at 0.1 s. A 3 s capture from there ends near sample 148800, leaving about
  // 11000 samples of the 160000 before the next render starts.
  for (int i = 4800; i < 5280; ++i) hit[0][i] = hit[1][i] = 0.5f;

  set(*unit, P::Learn, 1.0f);
  set(*unit, P::LearnHit, 2.0f);
  render(*unit, hit);
  EXPECT_EQ(hitCount(*unit), 1) << "a fresh instance is armed";

  set(*unit, P::LearnHit, 2.9f);
  // The store keeps the fraction; truncation happens only on the way to the processor.
  EXPECT_EQ(get(*unit, P::LearnHit), 2.9f);
  render(*unit, hit);
  // The second render contains the same hit, yet without a new request it starts no capture: one
  // request is good for one capture.
  EXPECT_EQ(hitCount(*unit), 1) << "2.9 reached the processor as something other than 2";

  set(*unit, P::LearnHit, 3.0f);
  render(*unit, hit);
  EXPECT_EQ(hitCount(*unit), 2) << "3 is a new request";

  set(*unit, P::LearnHit, 250000.0f);
  // Values above the row's maximum are clamped, not refused.
  EXPECT_EQ(get(*unit, P::LearnHit), 100000.0f);
}

// ---------------------------------------------------------------------------------------------------------
// The snapshot: every control written through the host reaches the processor converted as documented.

TEST(SorvantaUnit, ProcessHandsTheControlsToTheProcessorAsWritten) {
  // Renders the same material through the plug-in and through a bare SorvantaDSP given the
  // expected struct, then compares the output bit by bit. A control that arrives wrongly converted
  // shows up as soon as it changes a single sample.
  struct Case {
    const char* name;
    // Applied in list order, which matters in the second case: OUTPUT is written before AUTO GAIN
    // goes on, to be pulled to 0, and again afterwards, to be held there.
    std::vector<std::pair<AudioUnitParameterID, float>> writes;
    oru::SorvantaParams expected;
  };
  // Case a also writes COLOR = 3, but no field here answers to it: the colour must not change the
  // sound.
  oru::SorvantaParams a;
  a.threshold = -26.0f;
  a.ratio = 3.5f;
  a.attackMs = 4.0f;
  a.releaseMs = 300.0f;
  a.kneeDb = 5.0f;
  a.scHpfHz = 110.0f;
  a.outputDb = 1.5f;
  a.mixPct = 85.0f;
  // The write was 0.49, just under the switching point, while lookAhead on the next line comes
  // from exactly 0.5.
  a.autoRelease = false;
  a.lookAhead = true;
  a.stereoLink = false;
  a.midSide = true;
  a.autoGain = false;
  a.peakCrestDb = 5.0f;
  a.releasePeakMs = 150.0f;
  a.delta = false;
  a.learn = true;
  // Written as 7.6 and truncated, not rounded.
  a.learnHit = 7;
  // Fields not set here keep the struct's own defaults, so this case also requires those defaults
  // to agree with the parameter table's.
  oru::SorvantaParams b;
  b.threshold = -35.0f;
  b.ratio = 20.0f;
  b.attackMs = 0.1f;
  b.outputDb = 0.0f;  // held by AUTO GAIN
  b.autoGain = true;
  b.delta = true;
  // The write was 5000, which the store clamps to the row's maximum.
  b.releasePeakMs = 2000.0f;
  const Case cases[] = {
      {"switches at 0.5 and 0.49",
       {{P::Threshold, -26}, {P::Ratio, 3.5f}, {P::Attack, 4}, {P::Release, 300}, {P::Knee, 5},
        {P::ScHpf, 110}, {P::Output, 1.5f}, {P::Mix, 85}, {P::AutoRelease, 0.49f}, {P::LookAhead, 0.5f},
        {P::StereoLink, 0.0f}, {P::MidSide, 1.0f}, {P::PeakCrest, 5}, {P::ReleasePeak, 150}, {P::Color, 3},
        {P::Learn, 0.5f}, {P::LearnHit, 7.6f}},
       a},
      {"auto gain and delta",
       {{P::Threshold, -35}, {P::Ratio, 20}, {P::Attack, 0.1f}, {P::Output, 6}, {P::AutoGain, 1},
        {P::Output, 3}, {P::Delta, 1}, {P::ReleasePeak, 5000}},
       b},
  };
  const Channels in = bursts(96000);
  for (const Case& c : cases) {
    auto unit = preparedUnit();
    for (const auto& [id, value] : c.writes) set(*unit, id, value);
    const Channels out = render(*unit, in);
    // The reference starts fresh at the same rate as the unit, so both begin from the same state.
    oru::SorvantaDSP dsp;
    dsp.prepare(48000.0f);
    Channels expected = constant(0.0f, 96000);
    // Uses the same 512-frame slices as render's default. Anything the processor updates once per
    // slice then falls on the same samples in both runs; changing one size alone could break the
    // exact match.
    for (unsigned start = 0; start < 96000; start += 512) {
      const float* inPtr[2] = {in[0].data() + start, in[1].data() + start};
      float* outPtr[2] = {expected[0].data() + start, expected[1].data() + start};
      dsp.process(inPtr, outPtr, 2, static_cast<int>(std::min(512u, 96000u - start)), c.expected);
    }
    EXPECT_EQ(firstDifference(out[0], expected[0]), -1) << c.name;
    EXPECT_EQ(firstDifference(out[1], expected[1]), -1) << c.name;
    // Reductions are negative, so the minimum is the more compressed channel. Both sides describe
    // the last slice rendered.
    EXPECT_EQ(get(*unit, P::GainReduction),
              std::min(dsp.gainReductionDb(0), dsp.gainReductionDb(1)))
        << c.name;
  }
  // The second case switched AUTO GAIN on over a non-zero OUTPUT, which queues an announcement; it
  // is drained here so that it does not reach a later test.
  oru_dispatch_drain_main_queue();
}

// ---------------------------------------------------------------------------------------------------------
// Meters

TEST(SorvantaMeters, SilenceReadsTheFloor) {
  for (const unsigned channels : {1u, 2u}) {
    auto unit = preparedUnit();
    render(*unit, constant(0.0f, 4800, channels));
    for (const AudioUnitParameterID id : {P::InL, P::InR, P::OutPeak, P::OutRms, P::OutLufs})
      EXPECT_EQ(get(*unit, id), -60.0f) << channels << " channels, meter " << id;
    EXPECT_EQ(get(*unit, P::DetectorLevel), -60.0f);
    EXPECT_EQ(get(*unit, P::GainReduction), 0.0f);
    EXPECT_EQ(get(*unit, P::OverL), 0.0f);
    EXPECT_EQ(get(*unit, P::OverR), 0.0f);
    EXPECT_EQ(get(*unit, P::AutoMakeup), 0.0f);
    EXPECT_EQ(get(*unit, P::MatchGain), 0.0f);
  }
}

// Full scale, nothing compressed: peak 0 dB, RMS 3 dB under it, the overs lit and held for one second.
TEST(SorvantaMeters, FullScaleSineAtRatioOne) {
  for (const unsigned channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    auto unit = preparedUnit();
    set(*unit, P::Ratio, 1.0f);
    // Three seconds give the averaging meters time to settle. The threshold stays at -20 dB, so
    // the exact zero reduction checked below comes from the ratio alone.
    render(*unit, sine(1.0f, 1000.0, 3 * 48000, channels));
    EXPECT_NEAR(get(*unit, P::InL), 0.0f, 0.01f);
    EXPECT_NEAR(get(*unit, P::OutPeak), 0.0f, 0.01f);
    EXPECT_NEAR(get(*unit, P::OutRms), -3.01f, 0.02f);
    // The loudness of a 1 kHz sine is about its RMS per channel, the channels adding up.
    EXPECT_NEAR(get(*unit, P::OutLufs), channels == 2 ? 0.0f : -3.01f, 0.3f);
    EXPECT_EQ(get(*unit, P::GainReduction), 0.0f);
    EXPECT_EQ(get(*unit, P::OverL), 1.0f);
    EXPECT_EQ(get(*unit, P::OverR), 1.0f);
    if (channels == 1) {
      EXPECT_EQ(get(*unit, P::InR), get(*unit, P::InL));
    } else {
      EXPECT_NEAR(get(*unit, P::InR), 0.0f, 0.01f);
    }
    // 47000 silent frames stay under the 48000 of one second, so the overs must still be lit.
    render(*unit, constant(0.0f, 47000, channels), 1000);
    EXPECT_EQ(get(*unit, P::OverL), 1.0f) << "held for a second";
    EXPECT_EQ(get(*unit, P::OverR), 1.0f);
    // Brings the silence to 48500 frames. That passes one second even if the processor's 144
    // samples of delay are added, 48144 in all.
    render(*unit, constant(0.0f, 1500, channels), 500);
    EXPECT_EQ(get(*unit, P::OverL), 0.0f) << "released after a second";
    EXPECT_EQ(get(*unit, P::OverR), 0.0f);
  }
}

TEST(SorvantaMeters, RightMetersReadChannelOneInStereoAndMirrorChannelZeroInMono) {
  auto stereo = preparedUnit();
  Channels leftOnly = sine(1.0f, 1000.0, 9600);
  std::fill(leftOnly[1].begin(), leftOnly[1].end(), 0.0f);
  render(*stereo, leftOnly);
  EXPECT_NEAR(get(*stereo, P::InL), 0.0f, 0.01f);
  EXPECT_EQ(get(*stereo, P::InR), -60.0f);
  EXPECT_EQ(get(*stereo, P::OverL), 1.0f);
  EXPECT_EQ(get(*stereo, P::OverR), 0.0f);

  auto mono = preparedUnit();
  // The quieter sine follows on the same unit, so the right meters must keep following the left
  // ones instead of holding the first values. At 0.2 s per render the overs are still within their
  // hold in the second pass.
  for (const float amplitude : {1.0f, 0.1f}) {
    render(*mono, sine(amplitude, 1000.0, 9600, 1));
    EXPECT_EQ(get(*mono, P::InR), get(*mono, P::InL)) << amplitude;
    EXPECT_EQ(get(*mono, P::OverR), get(*mono, P::OverL)) << amplitude;
  }
}

// DC with the detector filter off and a hard knee: 24 dB over a -30 dB threshold at 4:1 settles at 18 dB of
// reduction; the meter reads the reduction of each slice's last sample, as measured at the output.
TEST(SorvantaMeters, GainReductionFollowsTheCompression) {
  for (const bool link : {true, false}) {
    auto unit = preparedUnit();
    set(*unit, P::ScHpf, 20.0f);
    set(*unit, P::Knee, 0.0f);
    set(*unit, P::PeakCrest, 0.0f);
    set(*unit, P::Threshold, -30.0f);
    set(*unit, P::Ratio, 4.0f);
    set(*unit, P::StereoLink, link ? 1.0f : 0.0f);
    // 0.5 is -6.02 dB, 23.98 dB over the threshold. At 4:1 three quarters of that is removed,
    // which gives the 17.98 dB expected at the end.
    const float level = 0.5f;
    Channels in = constant(level, 512);
    // With the link off the silent left channel has no reduction, so the meter passes only if it
    // shows the channel with the larger reduction.
    if (!link) std::fill(in[0].begin(), in[0].end(), 0.0f);  // only the right channel is compressed
    // The measurement has to use a channel that carries signal: the silent one would give the
    // logarithm of zero.
    const int loud = link ? 0 : 1;
    for (int block = 0; block < 100; ++block) {
      const Channels out = render(*unit, in);
      if (block == 0) continue;  // the first slice is still inside the delay
      // Because the input is constant, dividing the last output sample by the level gives the gain
      // directly, with no need to line up the delay.
      const float measured = 20.0f * std::log10(out[loud].back() / level);
      ASSERT_NEAR(get(*unit, P::GainReduction), measured, 0.001f) << "slice " << block;
    }
    EXPECT_NEAR(get(*unit, P::GainReduction), -17.98f, 0.01f);
  }
  // Mono: channel 1 is never processed, so the meter shows channel 0.
  auto mono = preparedUnit();
  set(*mono, P::Threshold, -30.0f);
  render(*mono, sine(0.5f, 1000.0, 48000, 1));
  EXPECT_LT(get(*mono, P::GainReduction), -6.0f);
}

TEST(SorvantaMeters, MetersAreClampedToTheirRanges) {
  // +12 dBFS in, nothing compressed, +12 dB out.
  auto hot = preparedUnit();
  set(*hot, P::Ratio, 1.0f);
  set(*hot, P::Output, 12.0f);
  // An amplitude of 4 is about +12 dB, and OUTPUT adds 12 more, so even the RMS, 3 dB under the
  // peak, is far above the 6 dB ceiling. Exact equality shows that the values are clamped.
  render(*hot, sine(4.0f, 1000.0, 48000));
  for (const AudioUnitParameterID id : {P::InL, P::InR, P::OutPeak, P::OutRms, P::OutLufs})
    EXPECT_EQ(get(*hot, id), 6.0f) << id;
  EXPECT_EQ(get(*hot, P::DetectorLevel), 0.0f);

  // +12 dBFS DC against the lowest threshold at 20:1: 57 dB of reduction and of match difference.
  auto crushed = preparedUnit();
  set(*crushed, P::ScHpf, 20.0f);
  set(*crushed, P::Knee, 0.0f);
  set(*crushed, P::PeakCrest, 0.0f);
  set(*crushed, P::Threshold, -48.0f);
  set(*crushed, P::Ratio, 20.0f);
  set(*crushed, P::AutoGain, 1.0f);
  render(*crushed, constant(4.0f, 8 * 48000));  // the 1.5 s match average forgets the attack
  EXPECT_EQ(get(*crushed, P::GainReduction), -40.0f);
  EXPECT_EQ(get(*crushed, P::MatchGain), 12.0f);
  // The makeup is compared with a tolerance and a separate upper bound: it may end slightly short
  // of the row's maximum but must not pass it.
  EXPECT_NEAR(get(*crushed, P::AutoMakeup), 40.0f, 0.01f);
  EXPECT_LE(get(*crushed, P::AutoMakeup), 40.0f);

  // Whatever the material and the settings, every meter stays inside its row's range.
  const Channels material = bursts(48000);
  for (const float threshold : {-48.0f, -20.0f, 0.0f}) {
    for (const float output : {-12.0f, 12.0f}) {
      auto unit = preparedUnit();
      set(*unit, P::Threshold, threshold);
      set(*unit, P::Ratio, 20.0f);
      set(*unit, P::Output, output);
      set(*unit, P::MidSide, output > 0 ? 1.0f : 0.0f);
      // The first pass runs with AUTO GAIN off and OUTPUT at its extreme. The switch at the end of
      // the loop body pulls OUTPUT to 0, so the second pass checks the same ranges under automatic
      // gain.
      for (int pass = 0; pass < 2; ++pass) {
        render(*unit, material, 4800);
        for (const AudioUnitParameterID id : kMeters) {
          const float value = get(*unit, id);
          // A NaN meter fails here as well, since comparisons with NaN are false.
          EXPECT_GE(value, unit->paramDefs()[id].minValue) << unit->paramDefs()[id].name;
          EXPECT_LE(value, unit->paramDefs()[id].maxValue) << unit->paramDefs()[id].name;
        }
        set(*unit, P::AutoGain, 1.0f);
      }
    }
  }
  // Each unit above switched AUTO GAIN on over a non-zero OUTPUT and left announcements queued.
  oru_dispatch_drain_main_queue();
}

// Host writes to a meter change nothing: the meters of a unit written to every slice match a twin's.
TEST(SorvantaMeters, HostWritesToMetersAreIgnored) {
  // The twin gets the same audio and no writes. Comparing the two after every slice also catches a
  // write that left the meter's value alone but disturbed state used by the next slice.
  auto written = preparedUnit();
  auto twin = preparedUnit();
  const Channels material = bursts(48000);
  for (unsigned start = 0; start < 48000; start += 4800) {
    Channels slice(2);
    for (int c = 0; c < 2; ++c)
      slice[c].assign(material[c].begin() + start, material[c].begin() + start + 4800);
    render(*written, slice);
    render(*twin, slice);
    for (const AudioUnitParameterID id : kMeters) {
      const float before = get(*written, id);
      // An ordinary value, one below every meter's range, and NaN, which a clamp built on
      // comparisons could let through.
      for (const float value : {3.0f, -100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // The write is ignored silently: the host gets noErr, not an error.
        EXPECT_EQ(written->setParameter(id, kAudioUnitScope_Global, 0, value, 0), noErr);
        EXPECT_EQ(std::bit_cast<uint32_t>(get(*written, id)), std::bit_cast<uint32_t>(before)) << id;
      }
      EXPECT_EQ(std::bit_cast<uint32_t>(get(*written, id)), std::bit_cast<uint32_t>(get(*twin, id))) << id;
    }
  }
}

}  // namespace
