// Repeating timers on the main run loop (RunLoop.h): the callback runs on the main thread every interval
// while the loop runs (also in the nested loop of an open pop-up menu). A timer that falls behind skips
// the missed firings rather than catching up. Main thread only.
#pragma once

#include <AppKit/Export.h>

#include <functional>
#include <memory>

namespace appkit {

class APPKIT_EXPORT Timer {
 public:
  // Starts a timer that first fires one interval from now. intervalSeconds below 0.001 counts as 0.001.
  // The caller owns the timer; destroying it invalidates it.
  static std::unique_ptr<Timer> repeating(double intervalSeconds, std::function<void()> callback);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Stops the timer for good; safe inside its own callback (the running call finishes).
  void invalidate() noexcept;
  bool isValid() const noexcept;
  double interval() const noexcept;

  struct State;

 private:
  explicit Timer(std::shared_ptr<State> state) noexcept;
  std::shared_ptr<State> state;
};

}  // namespace appkit
