#include "Interrupts.h"

#include "HostError.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {

// The handler can reach nothing else: a signal is the process's, not an object's.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int number) { gSignal.store(number); }

}  // namespace

InterruptGuard::InterruptGuard() {
  gSignal = 0;
  std::signal(SIGINT, &noteSignal);
  std::signal(SIGTERM, &noteSignal);
}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

int InterruptGuard::signal() const { return gSignal.load(); }

void InterruptGuard::check(const std::string& message) const {
  if (const int number = signal(); number != 0) throw HostError(128 + number, message);
}

}  // namespace host
