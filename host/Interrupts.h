// SIGINT and SIGTERM noted instead of ending the process at once, from construction to destruction, so
// that a command stops where it is safe to: gui leaves its run loop, render stops between blocks and
// removes its temporary files on the way out. A signal that comes while the guard is being set up counts
// as much as one during the command.
//
// Main thread; one guard at a time.
#pragma once

#include <string>

namespace host {

class InterruptGuard {
 public:
  InterruptGuard();   // forgets any earlier signal
  ~InterruptGuard();  // the default actions again
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The signal that came (SIGINT or SIGTERM); 0 while none has.
  int signal() const;
  // When a signal came: throws HostError with message and the status a shell gives a command the signal
  // ended, 128 + its number (130 for SIGINT, 143 for SIGTERM).
  void check(const std::string& message) const;
};

}  // namespace host
