// The update check with nothing around it, for a system-call trace: writes a marker, calls update::check()
// as the first panel of a process does, writes the second marker, then waits for any request to end and
// runs what it posted to the main queue. The environment decides what check() does
// (ORU_UPDATE_CHECK, ORU_UPDATE_URL, XDG_CONFIG_HOME). Exit status 0, or 1 when a request is still running
// after the wait.
#include "UpdateCheckProbe.h"

#include <UpdateCheck.h>
#include <UpdateCheckDetail.h>

#include <dispatch/dispatch.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main() {
  using namespace std::chrono_literals;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) {
    std::perror("update probe: /dev/null");
    return 1;
  }
  if (::write(sink, update_test::kProbeBeginMarker, sizeof update_test::kProbeBeginMarker - 1) < 0) return 1;
  oru::ui::update::check();
  if (::write(sink, update_test::kProbeEndMarker, sizeof update_test::kProbeEndMarker - 1) < 0) return 1;

  if (!oru::ui::update::detail::waitUntilIdleForTesting(20s)) {
    std::fprintf(stderr, "update probe: the request did not end\n");
    return 1;
  }
  while (oru_dispatch_drain_main_queue() > 0) {
  }
  ::close(sink);
  return 0;
}
