// run() on the host's audio thread: thousands of scripted runs (every control moving, odd values, the
// enable port switching the bypass, AUTO GAIN pulling OUTPUT, calls of up to several blocks, audio ports
// dropped, the panel asking for the status and the learn block) make not one heap allocation, counted in
// this process, and not one system call, seen by strace tracing the probe program.
#include "AllocationCounter.h"
#include "ChildProgram.h"
#include "LV2Host.h"
#include "LV2RunProbe.h"
#include "RunScript.h"
#include "TempFolder.h"

#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oru::test {
namespace {

TEST(LV2RealTimeTest, RunNeverAllocates) {
  ASSERT_TRUE(allocationCountingWorks());
  for (unsigned edition = 0; edition < lv2::kEditions.size(); ++edition) {
    SCOPED_TRACE(lv2::kEditions[edition].fragment);
    constexpr uint32_t kMaxFrames = 6000;  // beyond the block length: one run is several render calls
    LV2Instance plugin(edition, 44100, HostFeatures::blockLengths(2048));
    ASSERT_TRUE(plugin.made());
    plugin.connectAtomPorts();
    const std::vector<ScriptedRun> script = makeRunScript(1000, kMaxFrames, edition + 21);
    Planar input = testAudio(plugin.channels, kMaxFrames);
    Planar output(plugin.channels, std::vector<float>(kMaxFrames, 0.0f));
    long allocations = 0;
    long unanswered = 0;  // runs whose notify port does not hold answers exactly when asked
    for (std::size_t k = 0; k < script.size(); ++k) {
      {
        const AllocationCount counting;
        playRun(plugin, script[k], input, output);
        allocations += counting.count();
      }
      const bool answered = plugin.notify()->atom.size > sizeof(LV2_Atom_Sequence_Body);
      unanswered += answered != (script[k].ask != PanelAsk::nothing) ? 1 : 0;
      // Now and then the main queue runs, so that the lock's announcement is asked for afresh.
      if (k % 100 == 99) oru_dispatch_drain_main_queue();
    }
    EXPECT_EQ(allocations, 0) << "over " << script.size() << " runs";
    EXPECT_EQ(unanswered, 0);
    EXPECT_LT(plugin.control(contract::Param::GainReduction), 0.0f) << "the compressor did work";
  }
}

TEST(LV2RealTimeTest, RunMakesNoSystemCall) {
  const TempFolder dir("oru-lv2-trace");
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> environment = environmentWithoutLeakCheck();

  // The probe on its own first, so that a failure to trace cannot hide a probe that fails.
  ASSERT_EQ(runProgram({ORU_LV2_PROBE}, environment, dir / "out", dir / "err"), 0) << readText(dir / "err");

  const fs::path trace = dir / "trace";
  const int traced =
      runProgram({strace, "-f", "-qq", "-o", trace.string(), ORU_LV2_PROBE}, environment, dir / "out", dir / "err");
  const std::string lines = fs::exists(trace) ? readText(trace) : std::string();
  if (lines.empty()) {
    std::string reason = readText(dir / "err");
    GTEST_SKIP() << "strace cannot trace here (status " << traced << "): " << reason.substr(0, reason.find('\n'));
  }
  EXPECT_EQ(traced, 0) << readText(dir / "err");

  std::size_t searchFrom = 0;
  for (unsigned round = 0; round < kLV2ProbeRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::size_t begin = lines.find(kLV2ProbeBeginMarker, searchFrom);
    ASSERT_NE(begin, std::string::npos) << "no begin marker in the trace:\n" << lines.substr(searchFrom, 4000);
    const std::size_t end = lines.find(kLV2ProbeEndMarker, begin);
    ASSERT_NE(end, std::string::npos) << "no end marker in the trace:\n" << lines.substr(begin, 4000);
    const std::size_t from = lines.find('\n', begin);
    const std::size_t to = lines.rfind('\n', end);
    const std::string between = from < to ? lines.substr(from + 1, to - from) : std::string();
    EXPECT_TRUE(between.empty()) << "system calls between the markers of " << kLV2ProbeRuns / kLV2ProbeRounds
                                 << " runs:\n"
                                 << between.substr(0, 8000);
    searchFrom = end + 1;
  }
}

}  // namespace
}  // namespace oru::test
