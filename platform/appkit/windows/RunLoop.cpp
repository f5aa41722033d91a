#include <AppKit/RunLoop.h>

#include <dispatch/dispatch.h>

#include "Timers.h"
#include "X11Connection.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace appkit {
namespace {

using timers::Clock;

std::atomic<int> gRunDepth{0};
std::atomic<bool> gStopRequested{false};

// Without the queue's wake-up descriptor, posted work is noticed within this much.
constexpr int kQueuePollMs = 10;

Clock::time_point deadlineAfter(double seconds) {
  const Clock::time_point now = Clock::now();
  // Beyond a day counts as never (and keeps the arithmetic far from overflow).
  if (!(seconds < 86400)) return Clock::time_point::max();
  if (!(seconds > 0)) return now;
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Everything that is ready: posted work, X events, due timers, then the redraws they asked for.
void processReady() {
  oru_dispatch_drain_main_queue();
  if (x11::Connection* c = x11::openedConnection()) x11::dispatchEvents(*c);
  timers::fireDue(Clock::now());
  if (x11::Connection* c = x11::openedConnection()) {
    x11::displayTargets();
    XFlush(c->display);
  }
}

// Sleeps until deadline, the next timer, an X event or posted work, whichever comes first.
void sleepUntil(Clock::time_point deadline) {
  if (const auto next = timers::nextDeadline()) deadline = std::min(deadline, *next);
  int timeoutMs = -1;
  if (deadline != Clock::time_point::max()) {
    const auto remaining = deadline - Clock::now();
    // Rounded up, so that the loop does not spin for the last fraction of a millisecond.
    const double ms = std::ceil(std::chrono::duration<double, std::milli>(remaining).count());
    timeoutMs = static_cast<int>(std::clamp(ms, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
  }
  pollfd fds[2];
  nfds_t count = 0;
  const int queueFd = oru_dispatch_main_queue_wake_fd();
  if (queueFd >= 0) {
    fds[count++] = {queueFd, POLLIN, 0};
  } else if (timeoutMs < 0 || timeoutMs > kQueuePollMs) {
    timeoutMs = kQueuePollMs;
  }
  if (x11::Connection* c = x11::openedConnection()) {
    // Events Xlib has already read (while waiting for a reply) never make the socket readable.
    if (XEventsQueued(c->display, QueuedAfterFlush) > 0) timeoutMs = 0;
    fds[count++] = {ConnectionNumber(c->display), POLLIN, 0};
  }
  poll(fds, count, timeoutMs);  // EINTR is a wake-up like any other
}

void wakeUp() noexcept {
  dispatch_async_f(dispatch_get_main_queue(), nullptr, [](void*) {});
}

}  // namespace

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::run() {
  ++gRunDepth;
  processReady();
  while (!gStopRequested.load()) {
    sleepUntil(Clock::time_point::max());
    processReady();
  }
  gStopRequested = false;
  --gRunDepth;
}

void RunLoop::stop() noexcept {
  if (gRunDepth.load() == 0) return;
  gStopRequested = true;
  wakeUp();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const Clock::time_point end = deadlineAfter(timeoutSeconds);
  processReady();
  while (!done() && !gStopRequested.load() && Clock::now() < end) {
    sleepUntil(end);
    processReady();
  }
  return done();
}

void RunLoop::runFor(double seconds) {
  runUntil([] { return false; }, seconds);
}

void RunLoop::runOnce(double maxWaitSeconds) {
  processReady();
  sleepUntil(deadlineAfter(maxWaitSeconds));
  processReady();
}

}  // namespace appkit
