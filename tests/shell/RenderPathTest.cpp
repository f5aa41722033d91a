// The render path as a host drives it, through AudioUnitRender with the input from a render callback and
// every control moving between the calls, AUTO GAIN switched on over a non-zero OUTPUT and refused calls
// asking for deferred announcements: not one heap allocation across ten thousand calls (counted in this
// process), and not one system call (the probe program traced by strace).
#include "AllocationCounter.h"
#include "AutomatedRender.h"
#include "ChildProgram.h"
#include "RenderSyscallProbe.h"
#include "TempFolder.h"

#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace oru::test {
namespace {

namespace fs = std::filesystem;

// The host's main thread: hears the deferred announcements of OUTPUT and of LastRenderError.
class MainThreadListeners {
 public:
  explicit MainThreadListeners(AudioUnit target) : unit(target) {
    EXPECT_EQ(AUListenerCreate(&MainThreadListeners::parameterChanged, this, nullptr, nullptr, 0.0f, &listener),
              noErr);
    const AudioUnitParameter output{unit, SorvantaParam::Output, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUListenerAddParameter(listener, nullptr, &output), noErr);
    EXPECT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_LastRenderError,
                                           &MainThreadListeners::propertyChanged, this),
              noErr);
  }
  ~MainThreadListeners() { AUListenerDispose(listener); }
  MainThreadListeners(const MainThreadListeners&) = delete;
  MainThreadListeners& operator=(const MainThreadListeners&) = delete;

  // Runs the main queue, then reads LastRenderError as a host does when told of it (which clears it).
  OSStatus drainAndReadError() {
    oru_dispatch_drain_main_queue();
    OSStatus error = noErr;
    UInt32 size = sizeof error;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size),
              noErr);
    return error;
  }

  unsigned outputNotices = 0;
  unsigned errorNotices = 0;

 private:
  static void parameterChanged(void* self, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
    ++static_cast<MainThreadListeners*>(self)->outputNotices;
  }
  static void propertyChanged(void* self, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++static_cast<MainThreadListeners*>(self)->errorNotices;
  }

  AudioUnit unit;
  AUParameterListenerRef listener = nullptr;
};

TEST(RenderPath, AutomatedRenderCallsNeverAllocate) {
  ASSERT_TRUE(allocationCountingWorks());
  std::unique_ptr<AutomatedRender> host;
  {
    // The counter sees the component's own allocations: Open and Initialize make some.
    const AllocationCount counting;
    host = std::make_unique<AutomatedRender>();
    EXPECT_GT(counting.count(), 0);
  }
  ASSERT_EQ(host->setup(), noErr);
  oru_dispatch_drain_main_queue();
  MainThreadListeners mainThread(host->unit());

  // Only the render calls are counted; the main queue runs between them, so every announcement asked
  // for posts the wake-up afresh.
  OSStatus failed = noErr;
  unsigned failedAt = 0;
  long allocations = 0;
  unsigned wrongErrors = 0;
  for (unsigned k = 0; k < kProbeRenderCalls; ++k) {
    OSStatus status = noErr;
    {
      const AllocationCount counting;
      status = host->block(k);
      allocations += counting.count();
    }
    if (status != noErr && failed == noErr) {
      failed = status;
      failedAt = k;
    }
    if (mainThread.drainAndReadError() != (AutomatedRender::refuses(k) ? kAudio_ParamError : noErr)) ++wrongErrors;
  }
  EXPECT_EQ(failed, noErr) << "render call " << failedAt;
  EXPECT_EQ(allocations, 0) << "over " << kProbeRenderCalls << " render calls, " << host->framesRendered()
                            << " frames";
  EXPECT_LT(host->deepestReductionDb(), -6.0f) << "the compressor did work";

  EXPECT_GT(host->outputPulls(), kProbeRenderCalls / 10);
  EXPECT_EQ(mainThread.outputNotices, host->outputPulls()) << "one announcement of OUTPUT per pull";
  EXPECT_GT(host->refusedCalls(), 0u);
  EXPECT_EQ(host->wronglyRefusedCalls(), 0u);
  EXPECT_EQ(mainThread.errorNotices, host->refusedCalls()) << "one announcement of LastRenderError per refusal";
  EXPECT_EQ(wrongErrors, 0u);
}

class RenderPathTrace : public ::testing::Test {
 protected:
  const TempFolder dir{"oru-render-trace"};
};

TEST_F(RenderPathTrace, AutomatedRenderCallsMakeNoSystemCall) {
  const std::string strace = findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> environment = environmentWithoutLeakCheck();

  // The probe on its own first, so that a failure to trace cannot hide a probe that fails.
  const int alone = runProgram({ORU_RENDER_PROBE}, environment, dir / "out", dir / "err");
  ASSERT_EQ(alone, 0) << readText(dir / "err");

  const fs::path trace = dir / "trace";
  const int traced =
      runProgram({strace, "-f", "-qq", "-o", trace.string(), ORU_RENDER_PROBE}, environment, dir / "out", dir / "err");
  const std::string lines = fs::exists(trace) ? readText(trace) : std::string();
  if (lines.empty()) {
    std::string reason = readText(dir / "err");
    reason = reason.substr(0, reason.find('\n'));
    GTEST_SKIP() << "strace cannot trace here (status " << traced << "): " << reason;
  }
  EXPECT_EQ(traced, 0) << readText(dir / "err");

  std::size_t searchFrom = 0;
  for (unsigned round = 0; round < kProbeRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::size_t begin = lines.find(kProbeBeginMarker, searchFrom);
    ASSERT_NE(begin, std::string::npos) << "no begin marker in the trace:\n" << lines.substr(searchFrom, 4000);
    const std::size_t end = lines.find(kProbeEndMarker, begin);
    ASSERT_NE(end, std::string::npos) << "no end marker in the trace:\n" << lines.substr(begin, 4000);
    // Whatever lies between the line of the begin marker and the line of the end marker.
    const std::size_t from = lines.find('\n', begin);
    const std::size_t to = lines.rfind('\n', end);
    const std::string between = from < to ? lines.substr(from + 1, to - from) : std::string();
    EXPECT_TRUE(between.empty()) << "system calls between the first and the last of "
                                 << kProbeRenderCalls / kProbeRounds << " render calls:\n"
                                 << between.substr(0, 8000);
    searchFrom = end + 1;
  }
}

}  // namespace
}  // namespace oru::test
