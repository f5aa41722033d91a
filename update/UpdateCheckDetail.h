// Internals of the update check that its tests drive. Not for product code.
#pragma once

#include <chrono>
#include <string>

namespace oru::ui::update::detail {

// Lets check() run again in this process; call only while no request is in flight.
void resetForTesting();
// Replaces the request time-out (15 s); zero restores it.
void setTimeoutForTesting(std::chrono::milliseconds timeout);
// Replaces the built-in manifest URL (what ORU_UPDATE_URL overrides); empty restores it.
void setManifestURLForTesting(std::string url);
// Waits until no request is in flight, up to limit; true when none is.
bool waitUntilIdleForTesting(std::chrono::milliseconds limit);

}  // namespace oru::ui::update::detail
