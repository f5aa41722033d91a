// Absolute time: the wall clock in seconds since the platform's reference date, 1 January 2001 00:00 UTC.
#include <CoreFoundation/CoreFoundation.h>

#include <time.h>

namespace {

// Seconds from the Unix epoch (1970) to 1 January 2001 00:00 UTC: 31 years, 8 of them leap years.
constexpr double kUnixToReferenceSeconds = (31.0 * 365.0 + 8.0) * 86400.0;
static_assert(kUnixToReferenceSeconds == 978307200.0);

}  // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) - kUnixToReferenceSeconds + static_cast<double>(now.tv_nsec) * 1e-9;
}
