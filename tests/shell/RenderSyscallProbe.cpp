// The render path with nothing around it: opens Sorvanta, sets it up and then makes kProbeRenderCalls
// automated render calls between two marker writes, for a system-call trace to check that nothing happens
// in between. Exit status 0 when every call succeeded, 1 otherwise (the reason on stderr).
#include "AutomatedRender.h"
#include "RenderSyscallProbe.h"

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

  // The markers go after the first call and after the last. The first call is outside because the
  // undefined-behaviour sanitizer, the first time it checks the dynamic type of an object against a type,
  // probes the object's memory through a pipe of its own; the checks are cached from then on.
  OSStatus failed = noErr;
  unsigned failedAt = 0;
  for (unsigned k = 0; k < kProbeRenderCalls; ++k) {
    const OSStatus status = host->block(k);
    if (status != noErr && failed == noErr) {
      failed = status;
      failedAt = k;
    }
    if (k == 0 && ::write(sink, kProbeBeginMarker, sizeof kProbeBeginMarker - 1) < 0) return 1;
  }
  if (::write(sink, kProbeEndMarker, sizeof kProbeEndMarker - 1) < 0) return 1;

  if (failed != noErr) {
    std::fprintf(stderr, "render probe: render call %u failed, status %d\n", failedAt, static_cast<int>(failed));
    return 1;
  }
  std::printf("%u render calls, %llu frames, deepest gain reduction %.1f dB\n", kProbeRenderCalls,
              static_cast<unsigned long long>(host->framesRendered()), static_cast<double>(host->deepestReductionDb()));
  ::close(sink);
  return 0;
}
