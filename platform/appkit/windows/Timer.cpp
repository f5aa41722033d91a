#include <AppKit/Timer.h>

#include "Timers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace appkit {

struct Timer::State {
  timers::Clock::duration interval;
  double intervalSeconds;
  std::function<void()> callback;
  timers::Clock::time_point deadline;
  bool valid = true;
  bool firing = false;
};

namespace {

// Main thread only, like the timers themselves.
std::vector<std::shared_ptr<Timer::State>>& scheduled() {
  static auto* list = new std::vector<std::shared_ptr<Timer::State>>;
  return *list;
}

}  // namespace

std::unique_ptr<Timer> Timer::repeating(double intervalSeconds, std::function<void()> callback) {
  const double seconds = intervalSeconds >= 0.001 ? intervalSeconds : 0.001;
  auto state = std::make_shared<State>();
  state->interval = std::chrono::duration_cast<timers::Clock::duration>(std::chrono::duration<double>(seconds));
  state->intervalSeconds = seconds;
  state->callback = std::move(callback);
  state->deadline = timers::Clock::now() + state->interval;
  scheduled().push_back(state);
  return std::unique_ptr<Timer>(new Timer(std::move(state)));
}

Timer::Timer(std::shared_ptr<State> s) noexcept : state(std::move(s)) {}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() noexcept {
  if (!state->valid) return;
  state->valid = false;
  auto& list = scheduled();
  list.erase(std::remove(list.begin(), list.end(), state), list.end());
  // Let go of what the callback holds, unless it is running (fireDue lets go of it afterwards).
  if (!state->firing) state->callback = nullptr;
}

bool Timer::isValid() const noexcept { return state->valid; }

double Timer::interval() const noexcept { return state->intervalSeconds; }

namespace timers {

void fireDue(Clock::time_point now) {
  std::vector<std::shared_ptr<Timer::State>> due;
  for (const auto& t : scheduled()) {
    if (t->valid && !t->firing && t->deadline <= now) due.push_back(t);
  }
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
  for (const auto& t : due) {
    if (!t->valid) continue;  // invalidated by an earlier callback
    // The next deadline is set first, so that a nested run loop inside the callback sees it.
    t->deadline += t->interval;
    if (t->deadline <= now) t->deadline = now + t->interval;  // fell behind: skip the missed firings
    struct Firing {
      Timer::State& state;
      explicit Firing(Timer::State& s) : state(s) { state.firing = true; }
      ~Firing() {
        state.firing = false;
        if (!state.valid) state.callback = nullptr;
      }
    } firing(*t);
    if (t->callback) t->callback();
  }
}

std::optional<Clock::time_point> nextDeadline() {
  std::optional<Clock::time_point> next;
  for (const auto& t : scheduled()) {
    if (t->valid && !t->firing && (!next || t->deadline < *next)) next = t->deadline;
  }
  return next;
}

}  // namespace timers
}  // namespace appkit
