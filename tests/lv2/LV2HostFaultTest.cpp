// What a careless or unusual host may do, which must give silence or a clean refusal and never a crash, an
// out-of-bounds write or a different sound: ports left unconnected, calls of no frames or of a million,
// ports the plug-in does not have, no URID map for the atom ports, missing or odd options, in-place
// buffers, run before activate. Also the floating-point mode during and after run, and a teardown that leaves nothing behind in
// the main queue.
#include "ComponentReference.h"
#include "HostOptions.h"
#include "LV2Host.h"
#include "PluginInstance.h"
#include "Ports.h"

#include <Parameters.h>

#include <dispatch/dispatch.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace oru::test {
namespace {

using contract::Param;

::testing::AssertionResult bitIdentical(const Planar& actual, const Planar& expected) {
  for (std::size_t c = 0; c < expected.size(); ++c) {
    if (actual.at(c).size() != expected[c].size() ||
        std::memcmp(actual[c].data(), expected[c].data(), expected[c].size() * sizeof(float)) != 0)
      return ::testing::AssertionFailure() << "channel " << c << " differs";
  }
  return ::testing::AssertionSuccess();
}

const LilvPlugin* stereoPlugin() { return LV2World::get().plugin(0); }

TEST(LV2HostFaultTest, RunsWithNoPortConnected) {
  LilvInstance* instance = lilv_plugin_instantiate(stereoPlugin(), 48000, nullptr);
  ASSERT_NE(instance, nullptr);
  // Not even activated: run is the first call after instantiate.
  for (const uint32_t frames : {0u, 1u, 512u, 3 * 4096u + 5}) lilv_instance_run(instance, frames);
  lilv_instance_activate(instance);
  lilv_instance_run(instance, 100000);
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

TEST(LV2HostFaultTest, MissingAudioPortsAreSilenceInAndNothingOut) {
  const Planar silence(2, std::vector<float>(20000, 0.0f));
  ComponentReference reference(48000, 2);
  const Planar expected = reference.render(silence);

  // Outputs only: the component hears silence.
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  Planar output(2, std::vector<float>(20000, 7.0f));
  for (unsigned c = 0; c < 2; ++c) {
    lilv_instance_connect_port(plugin.get(), lv2::audioInputPort(c), nullptr);
    lilv_instance_connect_port(plugin.get(), lv2::audioOutputPort(2, c), output[c].data());
  }
  lilv_instance_run(plugin.get(), 20000);
  EXPECT_TRUE(bitIdentical(output, expected));

  // Inputs only: nothing is written anywhere, yet the meters hear the input.
  LV2Instance deaf(0, 48000);
  ASSERT_TRUE(deaf.made());
  const Planar input = testAudio(2, 20000);
  for (unsigned c = 0; c < 2; ++c) {
    lilv_instance_connect_port(deaf.get(), lv2::audioInputPort(c), const_cast<float*>(input[c].data()));
    lilv_instance_connect_port(deaf.get(), lv2::audioOutputPort(2, c), nullptr);
  }
  lilv_instance_run(deaf.get(), 20000);
  EXPECT_GT(deaf.control(Param::InL), -20.0f);
  EXPECT_LT(deaf.control(Param::GainReduction), 0.0f);
}

TEST(LV2HostFaultTest, ARunOfNoFramesTouchesNoAudio) {
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  std::vector<float> in(16, 0.5f), out(16, 7.0f);
  for (unsigned c = 0; c < 2; ++c) {
    lilv_instance_connect_port(plugin.get(), lv2::audioInputPort(c), in.data());
    lilv_instance_connect_port(plugin.get(), lv2::audioOutputPort(2, c), out.data());
  }
  lilv_instance_run(plugin.get(), 0);
  EXPECT_EQ(out, std::vector<float>(16, 7.0f));
  EXPECT_EQ(plugin.control(lv2::kLatencyPort), 144.0f);
}

TEST(LV2HostFaultTest, AMillionFramesInOneCallAreTheSameSound) {
  const Planar input = testAudio(2, 1u << 20);
  LV2Instance once(0, 48000);
  LV2Instance blocks(0, 48000, HostFeatures::blockLengths(256));
  ASSERT_TRUE(once.made() && blocks.made());
  EXPECT_TRUE(bitIdentical(once.process(input, 1u << 20), blocks.process(input, 256u)));
}

TEST(LV2HostFaultTest, PortsThePluginLacksAreIgnored) {
  LV2Instance plugin(1, 48000);  // mono: the stereo plug-in's last ports are beyond it
  ASSERT_TRUE(plugin.made());
  float stray = 7.0f;
  for (const uint32_t port : {lv2::portCount(1), lv2::portCount(2) - 1, 1000u, 0xFFFFFFFFu})
    lilv_instance_connect_port(plugin.get(), port, &stray);
  const Planar input = testAudio(1, 5000);
  LV2Instance clean(1, 48000);
  ASSERT_TRUE(clean.made());
  EXPECT_TRUE(bitIdentical(plugin.process(input, 1000u), clean.process(input, 1000u)));
  EXPECT_EQ(stray, 7.0f);
}

// The block length the plug-in renders in, read from the instance behind the handle (the accessor is
// inline, so it reads the binary's own object).
unsigned blockFramesOf(LV2Instance& plugin) {
  return static_cast<const lv2::PluginInstance*>(lilv_instance_get_handle(plugin.get()))->blockFrames();
}

TEST(LV2HostFaultTest, BlockLengthComesFromTheOptionsOrIsTheDefault) {
  const Planar input = testAudio(2, 30000);
  LV2Instance plain(0, 48000);
  ASSERT_TRUE(plain.made());
  const Planar expected = plain.process(input, 30000u);
  const struct {
    const char* what;
    HostFeatures features;
    unsigned blockFrames;
  } kHosts[] = {
      {"the maximum", HostFeatures::blockLengths(512, 256), 512},
      {"the nominal length without a maximum", HostFeatures::blockLengths({}, 256), 256},
      {"no feature list", HostFeatures::nothing(), lv2::kDefaultBlockFrames},
      {"a map and no options", HostFeatures{}, lv2::kDefaultBlockFrames},
      {"a zero length", HostFeatures::blockLengths(0), lv2::kDefaultBlockFrames},
      {"a negative length", HostFeatures::blockLengths(-64), lv2::kDefaultBlockFrames},
      {"more than the component takes", HostFeatures::blockLengths(1 << 30), lv2::kDefaultBlockFrames},
      {"lengths of the wrong type", HostFeatures::blockLengths(512, {}, LV2_ATOM__Float),
       lv2::kDefaultBlockFrames},
  };
  for (const auto& host : kHosts) {
    SCOPED_TRACE(host.what);
    LV2Instance plugin(0, 48000, host.features);
    ASSERT_TRUE(plugin.made());
    EXPECT_EQ(blockFramesOf(plugin), host.blockFrames);
    EXPECT_TRUE(bitIdentical(plugin.process(input, 30000u), expected));
  }
}

// The atom ports speak in the host's URIDs: a host without a usable URID map still gets the plug-in and
// its sound, and the atom ports it may connect all the same are inert: a request is not read, and the
// notify port holds a null atom.
TEST(LV2HostFaultTest, WithoutAURIDMapTheAtomPortsAreInert) {
  const LV2_URID_Map mapsNothing{nullptr, [](LV2_URID_Map_Handle, const char*) -> LV2_URID { return 0; }};
  const LV2_URID_Map noFunction{nullptr, nullptr};
  const LV2_Feature nullMap{LV2_URID__map, nullptr};
  const LV2_Feature functionless{LV2_URID__map, const_cast<LV2_URID_Map*>(&noFunction)};
  const LV2_Feature zeros{LV2_URID__map, const_cast<LV2_URID_Map*>(&mapsNothing)};
  const LV2_Feature unknown{"urn:example:feature", nullptr};
  const struct {
    const char* what;
    HostFeatures features;
  } kHosts[] = {
      {"a null feature list", HostFeatures::nothing()},
      {"an empty feature list", HostFeatures::only({})},
      {"another feature only", HostFeatures::only({&unknown})},
      {"a map feature without data", HostFeatures::only({&nullMap})},
      {"a map without a map function", HostFeatures::only({&functionless})},
      {"a map that maps every URI to 0", HostFeatures::only({&unknown, &zeros})},
  };
  const Planar input = testAudio(2, 3000);
  LV2Instance mapped(0, 48000);
  ASSERT_TRUE(mapped.made());
  const Planar expected = mapped.process(input, 3000u);
  for (const auto& host : kHosts) {
    SCOPED_TRACE(host.what);
    LV2Instance plugin(0, 48000, host.features);
    ASSERT_TRUE(plugin.made());
    plugin.connectAtomPorts();
    plugin.request(true);
    EXPECT_TRUE(bitIdentical(plugin.process(input, 3000u), expected));
    EXPECT_EQ(plugin.notify()->atom.size, 0u);
    EXPECT_EQ(plugin.notify()->atom.type, 0u);
  }
}

TEST(LV2HostFaultTest, InPlaceBuffersGiveTheSameSound) {
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    const unsigned channels = lv2::kEditions[edition].channels;
    const Planar input = testAudio(channels, 10000);
    LV2Instance separate(edition, 48000);
    LV2Instance inPlace(edition, 48000);
    ASSERT_TRUE(separate.made() && inPlace.made());
    const Planar expected = separate.process(input, 999u);
    Planar buffers = input;
    for (unsigned c = 0; c < channels; ++c) {
      lilv_instance_connect_port(inPlace.get(), lv2::audioInputPort(c), buffers[c].data());
      lilv_instance_connect_port(inPlace.get(), lv2::audioOutputPort(channels, c), buffers[c].data());
    }
    lilv_instance_run(inPlace.get(), 10000);
    EXPECT_TRUE(bitIdentical(buffers, expected)) << lv2::kEditions[edition].fragment;
  }
}

// Flush-to-zero and denormals-are-zero hold for the render and no longer: subnormal input leaves no
// subnormal output, and the host's own mode is as it was.
TEST(LV2HostFaultTest, DenormalsFlushDuringRunAndTheHostsModeStays) {
  LV2Instance plugin(0, 48000);
  ASSERT_TRUE(plugin.made());
  const Planar input(2, std::vector<float>(8192, 1e-39f));
  ASSERT_EQ(std::fpclassify(input[0][0]), FP_SUBNORMAL);
  const unsigned before = _mm_getcsr();
  _mm_setcsr(before & ~(0x8000u | 0x0040u));
  const unsigned hostMode = _mm_getcsr();
  const Planar output = plugin.process(input, 1024u);
  const unsigned after = _mm_getcsr();
  _mm_setcsr(before);
  EXPECT_EQ(after, hostMode);
  for (const std::vector<float>& channel : output)
    for (const float x : channel) ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
}

// No LV2 host runs the main queue: what an instance posted there (the lock pulling OUTPUT to 0 announces
// it) is at most one wake-up, however often it asks, and is gone with the instance.
TEST(LV2HostFaultTest, AnInstanceLeavesAtMostOneWakeUpAndTakesItWithIt) {
  drainMainQueue();
  const Planar input = testAudio(2, 64);
  const auto pullOutputOften = [&input](LV2Instance& plugin) {
    plugin.control(Param::Output) = 6;
    for (int k = 0; k < 50; ++k) {
      plugin.control(Param::AutoGain) = static_cast<float>(k % 2);
      plugin.process(input, 64u);
    }
  };
  {
    LV2Instance plugin(0, 48000);
    ASSERT_TRUE(plugin.made());
    pullOutputOften(plugin);
    EXPECT_EQ(oru_dispatch_drain_main_queue(), 1u) << "one wake-up for 25 announcements";
  }
  {
    LV2Instance plugin(0, 48000);
    ASSERT_TRUE(plugin.made());
    pullOutputOften(plugin);
  }
  EXPECT_EQ(oru_dispatch_drain_main_queue(), 0u) << "cleanup ran what the instance left";
}

}  // namespace
}  // namespace oru::test
