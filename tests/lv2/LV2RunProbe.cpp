// The LV2 run path with nothing around it: loads the bundle through lilv, instantiates the stereo plug-in
// with the panel's atom ports connected and LEARN on, and plays kLV2ProbeRuns scripted runs (the panel
// asking for the status and the learn block) in kLV2ProbeRounds rounds, each between marker writes, for a
// system-call trace to show that nothing happens in between. Before the first marker every path runs once
// (the undefined-behaviour sanitizer probes memory through a pipe the first time it checks a type). Exit
// status 0, or 1 with the reason on stderr.
#include "LV2Host.h"
#include "LV2RunProbe.h"
#include "RunScript.h"

#include <LearnBlock.h>

#include <dispatch/dispatch.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main() {
  using namespace oru::test;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) {
    std::perror("lv2 probe: /dev/null");
    return 1;
  }
  constexpr uint32_t kMaxFrames = 2500;
  LV2Instance plugin(0, 48000, HostFeatures::blockLengths(1024));
  if (!plugin.made()) {
    std::fprintf(stderr, "lv2 probe: the stereo plug-in does not instantiate from %s\n", ORU_LV2_BUNDLE);
    return 1;
  }
  plugin.connectAtomPorts();
  std::vector<ScriptedRun> script = makeRunScript(kLV2ProbeRuns, kMaxFrames, 11);
  // LEARN on throughout, so that the block the answers copy is being written as well.
  for (ScriptedRun& run : script) run.controls[contract::Param::Learn] = 1.0f;
  Planar input = testAudio(2, kMaxFrames);
  Planar output(2, std::vector<float>(kMaxFrames, 0.0f));
  for (const ScriptedRun& run : makeRunScript(200, kMaxFrames, 5)) playRun(plugin, run, input, output);
  oru_dispatch_drain_main_queue();

  constexpr unsigned kRunsPerRound = kLV2ProbeRuns / kLV2ProbeRounds;
  // Answers that carry a learn block, which alone makes the notify sequence this long.
  unsigned learnAnswers = 0;
  for (unsigned round = 0; round < kLV2ProbeRounds; ++round) {
    if (::write(sink, kLV2ProbeBeginMarker, sizeof kLV2ProbeBeginMarker - 1) < 0) return 1;
    for (unsigned i = 0; i < kRunsPerRound; ++i) {
      playRun(plugin, script[round * kRunsPerRound + i], input, output);
      learnAnswers += plugin.notify()->atom.size > contract::kLearnBlockSize ? 1 : 0;
    }
    if (::write(sink, kLV2ProbeEndMarker, sizeof kLV2ProbeEndMarker - 1) < 0) return 1;
    // What a host's main thread would do, if an LV2 host ran our queue.
    oru_dispatch_drain_main_queue();
  }
  std::printf("%u runs in %u rounds, %u learn blocks answered, gain reduction %.1f dB at the end\n", kLV2ProbeRuns,
              kLV2ProbeRounds, learnAnswers, static_cast<double>(plugin.control(contract::Param::GainReduction)));
  if (learnAnswers == 0) {
    std::fprintf(stderr, "lv2 probe: no run answered with the learn block\n");
    return 1;
  }
  ::close(sink);
  return 0;
}
