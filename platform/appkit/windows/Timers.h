// The main run loop's timer list: the loop asks for the next deadline and fires what is due.
#pragma once

#include <chrono>
#include <optional>

namespace appkit::timers {

using Clock = std::chrono::steady_clock;

// Calls every valid timer whose deadline has passed (not one that is inside its own callback) and
// schedules its next firing.
void fireDue(Clock::time_point now);
// The earliest deadline of the valid timers.
std::optional<Clock::time_point> nextDeadline();

}  // namespace appkit::timers
