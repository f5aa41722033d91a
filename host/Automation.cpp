/*
 * Turns timed settings into parameter events before rendering and hands them to the unit as
 * rendering reaches their frames. The constructor places each setting on a frame, sorts by frame
 * and builds one event per point, so both arrays share an index. Delivery then moves one cursor,
 * next, through them.
 */
#include "Automation.h"

#include "HostError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

std::vector<TimedParameterSetting> parseTimedSettings(const ParameterTable& table,
                                                      const std::vector<TimedSetting>& timed) {
  std::vector<TimedParameterSetting> settings;
  for (const TimedSetting& t : timed) settings.push_back({t.seconds, parseSetting(table, t.assignment, t.given)});
  return settings;
}

Automation::Automation(const std::vector<TimedParameterSetting>& timed, double rate, std::size_t inputFrames,
                       std::size_t latency) {
  const double length = static_cast<double>(inputFrames) / rate;
  for (const TimedParameterSetting& t : timed) {
    const double frame = std::round(t.seconds * rate);
    // Negated so that a NaN time is refused too. The rounded frame decides: with 48000 frames at
    // 48000 Hz, 0.99999 s rounds to frame 48000 and is refused.
    if (!(frame < static_cast<double>(inputFrames))) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6g", length);
      throw HostError(kUsageError, t.setting.given + ": the time is not within IN (" + seconds + " s, " +
                                       std::to_string(inputFrames) + " frames)");
    }
    const auto inputFrame = static_cast<std::size_t>(frame);
    points.push_back({inputFrame, inputFrame + latency, t.seconds, t.setting});
  }
  // Stable, so settings on the same frame are scheduled in the order given. Must precede building
  // the events, which copy this order.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.renderFrame < b.renderFrame; });
  for (const Point& p : points) {
    AudioUnitParameterEvent event{};
    event.scope = kAudioUnitScope_Global;
    event.element = 0;
    event.parameter = p.setting.parameter->id;
    event.eventType = kParameterEvent_Immediate;
    // The call it goes with starts at its frame.
    event.eventValues.immediate.bufferOffset = 0;
    event.eventValues.immediate.value = p.setting.value;
    events.push_back(event);
  }
}

OSStatus Automation::deliver(AudioUnit unit, std::size_t renderFrame) ORU_RTSAFE {
  std::size_t end = next;
  while (end < points.size() && points[end].renderFrame <= renderFrame) ++end;
  if (end == next) return noErr;
  const OSStatus status = AudioUnitScheduleParameters(unit, events.data() + next, static_cast<UInt32>(end - next));
  // Moves on even when scheduling failed, so a refused batch is not sent again.
  next = end;
  return status;
}

}  // namespace host
