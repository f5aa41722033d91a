// Parameter changes at times of the input (--at), delivered as a host delivers automation: immediate
// events through AudioUnitScheduleParameters, each with the render call that starts at its frame. The
// component applies an event when it is scheduled, so the renderer ends a call where an event falls and
// starts the next one there; the output is then the same whatever the block size.
//
// Times are the input's: an event at input frame f is scheduled at render frame f + latency, where the
// component's output carries input frame f, so it acts on the output from that frame on, whether or not
// the latency is dropped from the output.
#pragma once

#include "Cli.h"
#include "Settings.h"

#include <AudioToolbox/AudioToolbox.h>
#include <oru/RealTime.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace host {

// A setting of the command line (--at) checked against the component, not yet against an input.
struct TimedParameterSetting {
  double seconds = 0;
  ParameterSetting setting;
};

// Every --at, by parseSetting. Throws HostError (2) as parseSetting does.
std::vector<TimedParameterSetting> parseTimedSettings(const ParameterTable& table,
                                                      const std::vector<TimedSetting>& timed);

class Automation {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  struct Point {
    std::size_t inputFrame = 0;   // round(seconds x rate)
    std::size_t renderFrame = 0;  // inputFrame + latency: the render frame it is scheduled at
    double seconds = 0;
    ParameterSetting setting;
  };

  Automation() = default;
  // The settings at their frames for an input of inputFrames frames at rate Hz through a component of
  // latency frames; in time order, settings at one time in command-line order. Throws HostError (2)
  // naming the setting when its time is not within the input.
  Automation(const std::vector<TimedParameterSetting>& timed, double rate, std::size_t inputFrames,
             std::size_t latency);

  bool empty() const { return points.empty(); }
  const std::vector<Point>& schedule() const { return points; }

  // The render frame of the next event not yet delivered; kNone when all are.
  std::size_t nextFrame() const { return next < points.size() ? points[next].renderFrame : kNone; }
  // Schedules every event due at or before the render frame, in order. The component's status.
  OSStatus deliver(AudioUnit unit, std::size_t renderFrame) ORU_RTSAFE;
  // Schedules the events no render call reached (past the end of what was rendered), so that the unit
  // ends with every setting, as the state saved afterwards shows.
  OSStatus deliverRest(AudioUnit unit) ORU_RTSAFE { return deliver(unit, kNone - 1); }
  // From the first event again, for another pass over the input.
  void rewind() { next = 0; }

 private:
  std::vector<Point> points;                    // by render frame
  std::vector<AudioUnitParameterEvent> events;  // one per point, built before rendering
  std::size_t next = 0;
};

}  // namespace host
