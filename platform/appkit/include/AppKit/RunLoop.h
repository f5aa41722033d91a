// The main run loop: one loop on the main thread drives the X connection (window events and redraws),
// the repeating timers (Timer.h) and the main dispatch queue (work posted with dispatch_async_f from any
// thread). It sleeps in poll() until an X event, the next timer deadline or posted work. Timers and the
// queue work without an X display too.
//
// Each turn: drain the main queue, handle the X events received, fire the timers that are due, draw the
// windows whose views need display, then sleep. Loops may nest (a pop-up menu runs one while open).
#pragma once

#include <AppKit/Export.h>

#include <functional>

namespace appkit {

class APPKIT_EXPORT RunLoop {
 public:
  // The main thread's loop. Every member below except stop() is for the main thread.
  static RunLoop& main();

  // Runs until stop().
  void run();
  // Ends the innermost run() after its present turn; nothing happens when no run() is active. Safe
  // from any thread.
  void stop() noexcept;
  // Runs until done() returns true (checked before sleeping and after every turn), timeoutSeconds pass
  // or stop() ends an enclosing run(). Returns done()'s last answer.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Runs for seconds (or until stop()).
  void runFor(double seconds);
  // One turn, sleeping at most maxWaitSeconds (0: do what is ready and return).
  void runOnce(double maxWaitSeconds);

 private:
  RunLoop() = default;
};

}  // namespace appkit
