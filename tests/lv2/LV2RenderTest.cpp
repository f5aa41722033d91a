// The LV2 plug-ins as hosts run them, against the component itself: the rates they accept, the latency they
// report, output bit for bit the component's whatever the call lengths, control ports that act as the
// parameter store's writes, and the enable port as the component's latency-aligned bypass.
#include "ComponentReference.h"
#include "LV2Host.h"
#include "Ports.h"

#include <Parameters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace oru::test {
namespace {

using contract::Param;

// Non-finite values that a host could leave on a port. The tests below write them to control ports
// and, for NaN, to the enable port.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Equal to the bit, channel by channel; the first difference otherwise.
::testing::AssertionResult bitIdentical(const Planar& actual, const Planar& expected) {
  // The sizes are compared before any sample, because the loops index `expected` by the sizes of
  // `actual`; a longer `actual` would read past the end.
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "channel counts differ";
  for (std::size_t c = 0; c < actual.size(); ++c) {
    if (actual[c].size() != expected[c].size()) return ::testing::AssertionFailure() << "lengths differ";
    for (std::size_t n = 0; n < actual[c].size(); ++n) {
      // The bytes are compared instead of using ==, which would let 0.0 pass for -0.0 and would
      // call two identical NaNs different.
      if (std::memcmp(&actual[c][n], &expected[c][n], sizeof(float)) != 0)
        return ::testing::AssertionFailure() << "channel " << c << " frame " << n << ": " << actual[c][n]
                                             << " against " << expected[c][n];
    }
  }
  return ::testing::AssertionSuccess();
}

// Call lengths from 1 to 8192 frames, the same every run.
std::vector<uint32_t> randomLengths(unsigned seed, std::size_t count = 200) {
  // The engine's sequence is fixed by the C++ standard but the distribution's mapping is not, so
  // another standard library may give other lengths for the same seed.
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> length(1, 8192);
  std::vector<uint32_t> lengths(count);
  for (uint32_t& n : lengths) n = length(random);
  return lengths;
}

// Call it once both sides have processed the same audio. A parameter's ID is also the index of its
// control port, so one `id` reads both sides.
void expectMetersOf(LV2Instance& plugin, ComponentReference& reference) {
  for (uint32_t id = 0; id < Param::Count; ++id) {
    // Writable ports are skipped because they hold what the host wrote, which may differ from the
    // component's value: a threshold port can stand at -100 while the component uses -48.
    if (!contract::row(id).readOnly) continue;
    const float expected = reference.get(id);
    EXPECT_EQ(std::memcmp(&plugin.control(id), &expected, sizeof(float)), 0)
        << contract::row(id).name << ": " << plugin.control(id) << " against " << expected;
  }
}

// The component refuses exactly the rates the plug-ins refuse --------------------------------------------

TEST(LV2InstantiateTest, TakesEveryRateTheComponentTakesAndRefusesTheRest) {
  // Both limits are inclusive: 8000 and 768000 are taken, 7999 and 768001 refused. Zero, negative,
  // NaN and infinite rates are refused as well.
  const struct {
    double rate;
    bool accepted;
  } kRates[] = {{44100, true}, {48000, true},   {96000, true},    {8000, true},
                {192000, true}, {768000, true}, {7999, false},   {768001, false},
                {0, false},     {-48000, false}, {std::nan(""), false}, {HUGE_VAL, false}};
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    const unsigned channels = lv2::kEditions[edition].channels;
    for (const auto& c : kRates) {
      SCOPED_TRACE(testing::Message() << lv2::kEditions[edition].fragment << " at " << c.rate << " Hz");
      FactoryInstance<Sorvanta> component;
      // A refusal at either step counts, and initialization is tried just when the formats were
      // accepted.
      const bool componentTakes = component.setFormats(c.rate, channels, channels) == noErr &&
                                  AudioUnitInitialize(component.unit()) == noErr;
      // Component and plug-in are each held to the table, so a change that moved both limits
      // together would still fail.
      EXPECT_EQ(componentTakes, c.accepted);
      LV2Instance plugin(edition, c.rate);
      EXPECT_EQ(plugin.made(), c.accepted);
    }
  }
}

TEST(LV2LatencyTest, LatencyPortReportsTheComponentsLatencyInFrames) {
  // The frame counts amount to 3 ms: 0.003 * 48000 is 144, and 0.003 * 44100 is 132.3, which is
  // reported as the whole number 132.
  const struct {
    double rate;
    float frames;
  } kRates[] = {{44100, 132}, {48000, 144}, {96000, 288}};
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    for (const auto& c : kRates) {
      SCOPED_TRACE(testing::Message() << lv2::kEditions[edition].fragment << " at " << c.rate << " Hz");
      ComponentReference reference(c.rate, lv2::kEditions[edition].channels);
      // The component reports seconds, so the product can fall slightly off a whole frame;
      // rounding removes that before the comparison.
      EXPECT_EQ(std::lround(reference.latencySeconds() * c.rate), std::lround(c.frames));
      LV2Instance plugin(edition, c.rate);
      ASSERT_TRUE(plugin.made());
      // No latency is negative, so finding the right value afterwards proves that the run wrote
      // the port.
      plugin.control(lv2::kLatencyPort) = -1.0f;
      lilv_instance_run(plugin.get(), 0);
      EXPECT_EQ(plugin.control(lv2::kLatencyPort), c.frames) << "a run of no frames reports it too";
      plugin.process(testAudio(plugin.channels, 1000), 333);
      EXPECT_EQ(plugin.control(lv2::kLatencyPort), c.frames);
    }
  }
}

// Output ------------------------------------------------------------------------------------------------

class LV2RenderTest : public ::testing::TestWithParam<unsigned> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() works in an
  // initializer. `edition` must stay declared before `channels`, whose initializer reads it.
  const unsigned edition = GetParam();
  const unsigned channels = lv2::kEditions[edition].channels;
};

TEST_P(LV2RenderTest, AnyCallLengthsGiveTheComponentsOutput) {
  const Planar input = testAudio(channels, 120000);
  ComponentReference reference(48000, channels);
  const Planar expected = reference.render(input);

  // One call for the whole clip, sliced by the plug-in at its default block length.
  LV2Instance whole(edition, 48000);
  ASSERT_TRUE(whole.made());
  EXPECT_TRUE(bitIdentical(whole.process(input, static_cast<uint32_t>(input[0].size())), expected));
  // The reference is not rendered again in this test, so its meters stay at the end of the clip
  // and serve for each of the three instances.
  expectMetersOf(whole, reference);

  // Random lengths up to 8192 against a host's block length of 512, and of one frame.
  const std::vector<uint32_t> lengths = randomLengths(edition + 1);
  for (const int32_t block : {512, 1}) {
    SCOPED_TRACE(testing::Message() << "host block length " << block);
    LV2Instance sliced(edition, 48000, HostFeatures::blockLengths(block));
    ASSERT_TRUE(sliced.made());
    // The random lengths average about 4096 frames, so 200 of them far exceed the clip's 120000.
    // The one-frame block length gets a fixed call length of 4093 instead.
    const Planar output = block == 1 ? sliced.process(input, 4093u) : sliced.process(input, lengths);
    EXPECT_TRUE(bitIdentical(output, expected));
    expectMetersOf(sliced, reference);
  }
}

// Each case: the ports as a host sets them, and what the component must be told for the same sound.
struct ControlCase {
  const char* what;
  // Pairs of parameter ID and value, the ID serving as the port index.
  std::vector<std::pair<uint32_t, float>> ports;
  // An empty list leaves the component at its defaults.
  std::vector<std::pair<uint32_t, float>> component;
};

TEST_P(LV2RenderTest, ControlPortsActAsTheParameterStoresWrites) {
  // Finite values outside the range go to the nearer limit: a ratio of 1000 becomes 20. Infinities
  // do not: a threshold of -infinity gives the default -20, not the minimum -48. In the AUTO GAIN
  // case the component is never told of OUTPUT, because the lock must cancel the port's 6.
  const std::vector<ControlCase> kCases = {
      {"the drawer and the switches",
       {{Param::LookAhead, 1}, {Param::MidSide, 1}, {Param::AutoGain, 1}, {Param::ScHpf, 120}, {Param::PeakCrest, 6},
        {Param::ReleasePeak, 300}, {Param::AutoRelease, 0}, {Param::Learn, 1}},
       {{Param::LookAhead, 1}, {Param::MidSide, 1}, {Param::AutoGain, 1}, {Param::ScHpf, 120}, {Param::PeakCrest, 6},
        {Param::ReleasePeak, 300}, {Param::AutoRelease, 0}, {Param::Learn, 1}}},
      {"delta at half mix", {{Param::Delta, 1}, {Param::Mix, 50}, {Param::Ratio, 8}, {Param::Threshold, -30}},
       {{Param::Delta, 1}, {Param::Mix, 50}, {Param::Ratio, 8}, {Param::Threshold, -30}}},
      {"out of range: clamped", {{Param::Threshold, -100}, {Param::Ratio, 1000}, {Param::Mix, -5}, {Param::Knee, 99}},
       {{Param::Threshold, -48}, {Param::Ratio, 20}, {Param::Mix, 0}, {Param::Knee, 24}}},
      {"not finite: the default", {{Param::Attack, kNaN}, {Param::Release, kInf}, {Param::Threshold, -kInf}},
       {{Param::Attack, 10}, {Param::Release, 120}, {Param::Threshold, -20}}},
      {"AUTO GAIN holds OUTPUT at 0", {{Param::Output, 6}, {Param::AutoGain, 1}}, {{Param::AutoGain, 1}}},
      {"a write to a meter changes nothing", {{Param::GainReduction, -30}, {Param::InL, 5}}, {}},
  };
  const Planar input = testAudio(channels, 24000);
  for (const ControlCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ComponentReference reference(48000, channels);
    for (const auto& [id, value] : c.component) reference.set(id, value);
    // A new instance and a new reference for each case keep settings and signal history from
    // leaking into the next.
    LV2Instance plugin(edition, 48000);
    ASSERT_TRUE(plugin.made());
    for (const auto& [id, value] : c.ports) plugin.control(id) = value;
    EXPECT_TRUE(bitIdentical(plugin.process(input, randomLengths(7, 20)), reference.render(input)));
    // In the meter case this also shows that the values written to the meter ports were replaced
    // by the component's readings.
    expectMetersOf(plugin, reference);
  }
}

// The port values are the state: once AUTO GAIN lets go, OUTPUT is its port's value again, as a host that
// writes every control before each block would make it.
TEST_P(LV2RenderTest, OutputFollowsItsPortOnceTheLockLetsGo) {
  ComponentReference reference(48000, channels);
  LV2Instance plugin(edition, 48000);
  ASSERT_TRUE(plugin.made());
  // Written once and not repeated, so the 6 expected in the last step has to come from the port
  // still holding it.
  plugin.control(Param::Output) = 6;
  const struct {
    float autoGain;
    // In the last step AUTO GAIN is switched off before OUTPUT is set, since the lock holds OUTPUT
    // at 0 while it is on.
    std::vector<std::pair<uint32_t, float>> component;
  } kSteps[] = {
      {0, {{Param::Output, 6}}},
      {1, {{Param::AutoGain, 1}}},
      {0, {{Param::AutoGain, 0}, {Param::Output, 6}}},
  };
  for (std::size_t step = 0; step < std::size(kSteps); ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    // Both sides live through all the steps, and the start offset moves on with them (0, 9000,
    // 18000), so the switches happen within one continuing signal.
    const Planar input = testAudio(channels, 9000, step * 9000);
    plugin.control(Param::AutoGain) = kSteps[step].autoGain;
    for (const auto& [id, value] : kSteps[step].component) reference.set(id, value);
    EXPECT_TRUE(bitIdentical(plugin.process(input, 700u), reference.render(input)));
  }
}

// Bypass ------------------------------------------------------------------------------------------------

TEST_P(LV2RenderTest, DisabledOutputIsTheInputDelayedByTheLatency) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    LV2Instance plugin(edition, rate);
    ASSERT_TRUE(plugin.made());
    plugin.control(lv2::kEnablePort) = 0;
    const Planar input = testAudio(channels, 5000);
    const Planar output = plugin.process(input, randomLengths(3, 30));
    // Read after processing, because the port is filled in by a run.
    const auto latency = static_cast<std::size_t>(plugin.control(lv2::kLatencyPort));
    // With a latency of 0 a plain copy of the input would pass, and the test would say nothing
    // about the delay.
    ASSERT_GT(latency, 0u);
    Planar delayed(channels, std::vector<float>(input[0].size(), 0.0f));
    // The input's tail is dropped to keep the length. At 48000 Hz the expected output is 144 zeros
    // followed by the first 4856 of the 5000 input frames.
    for (unsigned c = 0; c < channels; ++c)
      std::copy(input[c].begin(), input[c].end() - static_cast<std::ptrdiff_t>(latency), delayed[c].begin() + latency);
    EXPECT_TRUE(bitIdentical(output, delayed));
  }
}

TEST_P(LV2RenderTest, TogglingEnableIsTheComponentsBypass) {
  ComponentReference reference(48000, channels);
  LV2Instance plugin(edition, 48000);
  ASSERT_TRUE(plugin.made());
  // Enabled, disabled, enabled again (the component resets as it resumes), and a NaN, which enables.
  const struct {
    // Zero and -1 both bypass, so a negative value does not count as enabled.
    float enable;
    bool bypassed;
  } kSteps[] = {{1, false}, {0, true}, {1, false}, {-1, true}, {kNaN, false}};
  for (std::size_t step = 0; step < std::size(kSteps); ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step << ", enable " << kSteps[step].enable);
    const Planar input = testAudio(channels, 7000, step * 7000);
    plugin.control(lv2::kEnablePort) = kSteps[step].enable;
    // Both sides switch at the same frame, between two renders; a switch at different frames would
    // break the bit-for-bit match.
    reference.setBypass(kSteps[step].bypassed);
    // The step number is the seed, so each step is cut into different call lengths.
    EXPECT_TRUE(bitIdentical(plugin.process(input, randomLengths(static_cast<unsigned>(step), 10)),
                             reference.render(input)));
  }
}

// The editions are listed by hand here, while the tests above loop over kEditions; a further
// edition must be added to this list. The fragment becomes part of the test's name, so it may hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Editions, LV2RenderTest, ::testing::Values(0u, 1u),
                         [](const auto& param) { return std::string(lv2::kEditions[param.param].fragment); });

}  // namespace
}  // namespace oru::test
