// The render path with nothing around it: opens Sorvanta, sets it up and then makes kProbeRenderCalls
// automated render calls in kProbeRounds rounds, each between two marker writes, for a system-call trace
// to check that nothing happens in between. Between the rounds it runs the main queue and reads
// LastRenderError, as the host's main thread would. Exit status 0 when every call succeeded (and every
// call made to be refused was), 1 otherwise (the reason on stderr).
#include "AutomatedRender.h"
#include "RenderSyscallProbe.h"

#include <dispatch/dispatch.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

int main() {
  using namespace oru::test;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) {
    std::perror("render probe: /dev/null");
    return 1;
  }
  const auto host = std::make_unique<AutomatedRender>();
  if (host->setup() != noErr) {
    std::fprintf(stderr, "render probe: setting the unit up failed, status %d\n", static_cast<int>(host->setup()));
    return 1;
  }

  // The markers go round every round's calls, except that the very first call is outside: the
  // undefined-behaviour sanitizer, the first time it checks the dynamic type of an object against a type,
  // probes the object's memory through a pipe of its own; the checks are cached from then on.
  OSStatus failed = noErr;
  unsigned failedAt = 0;
  constexpr unsigned kCallsPerRound = kProbeRenderCalls / kProbeRounds;
  for (unsigned round = 0; round < kProbeRounds; ++round) {
    if (round > 0 && ::write(sink, kProbeBeginMarker, sizeof kProbeBeginMarker - 1) < 0) return 1;
    for (unsigned i = 0; i < kCallsPerRound; ++i) {
      const unsigned k = round * kCallsPerRound + i;
      const OSStatus status = host->block(k);
      if (status != noErr && failed == noErr) {
        failed = status;
        failedAt = k;
      }
      if (round == 0 && i == 0 && ::write(sink, kProbeBeginMarker, sizeof kProbeBeginMarker - 1) < 0) return 1;
    }
    if (::write(sink, kProbeEndMarker, sizeof kProbeEndMarker - 1) < 0) return 1;
    // The host's main thread: announcements, and the read of the kept render error that clears it.
    oru_dispatch_drain_main_queue();
    OSStatus error = noErr;
    UInt32 size = sizeof error;
    AudioUnitGetProperty(host->unit(), kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size);
  }

  if (failed != noErr) {
    std::fprintf(stderr, "render probe: render call %u failed, status %d\n", failedAt, static_cast<int>(failed));
    return 1;
  }
  if (host->refusedCalls() == 0 || host->wronglyRefusedCalls() != 0 || host->outputPulls() == 0) {
    std::fprintf(stderr, "render probe: %u of %u calls made to be refused were not, %u pulls of OUTPUT\n",
                 host->wronglyRefusedCalls(), host->refusedCalls(), host->outputPulls());
    return 1;
  }
  std::printf("%u render calls in %u rounds, %llu frames, deepest gain reduction %.1f dB, %u pulls of OUTPUT, %u "
              "refused calls\n",
              kProbeRenderCalls, kProbeRounds, static_cast<unsigned long long>(host->framesRendered()),
              static_cast<double>(host->deepestReductionDb()), host->outputPulls(), host->refusedCalls());
  ::close(sink);
  return 0;
}
