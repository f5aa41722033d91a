// What the render report reads from the unit while it renders: the GAIN REDUCTION meter at fixed frames
// of the render, whatever the block size, and the learn block while LEARN is on.
//
// The meter holds the reduction of the last frame a call rendered, so read once per block it describes
// the block size as much as the sound (one reading per 65536 frames misses nearly every peak). The calls
// of each block are therefore cut again at every kReadingFrames-th frame of the render and the meter is
// read there. That leaves the audio as it was: the component reads its controls at the start of a call
// and carries all its state from frame to frame, so cutting a call where no control changes renders the
// same samples (the tests render at several block sizes and compare). The learn block is read at the same
// frames while a capture may start; a new one shows there by a changed hit count, and the post-trigger
// slots filled by then (50 us each) say how far back its trigger was, so the hit's time does not depend
// on the block either.
//
// Main thread, between render calls.
#pragma once

#include "Parameters.h"
#include "Report.h"

#include <AudioToolbox/AudioToolbox.h>
#include <LearnBlock.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace host {

class RenderReadings {
 public:
  // 0.67 ms at 48 kHz: the deepest reading comes within a few hundredths of a dB of the deepest frame's,
  // and the render takes little longer than in blocks of 512. A copy of the learn block costs about as
  // much as rendering 64 frames, so it is read only while LEARN is on and a capture may start.
  static constexpr unsigned kReadingFrames = 32;

  // The render runs frames [0, total); the output file gets [firstWritten, total), which the gain
  // reduction figures describe. rate and latencyFrames place the hit in the input. Reads the learn
  // block's hit count when LEARN is on; throws HostError (1) when the component has no learn block then.
  RenderReadings(AudioUnit unit, const ParameterTable& table, double rate, long latencyFrames,
                 std::size_t firstWritten, std::size_t total);

  // How many of wanted frames the call starting at frame rendered may take: up to the next reading.
  unsigned callFrames(std::size_t rendered, unsigned wanted) const;
  // After each call, with the frames rendered so far: reads the meter and the learn block when due.
  void afterCall(std::size_t rendered);

  const std::optional<GainReductionTally>& gainReduction() const { return tally; }
  // LEARN after the render (the proposal from the present controls); nothing when LEARN was never on at a
  // reading. Throws HostError (1) when the learn block cannot be read.
  std::optional<LearnReport> learn() const;

 private:
  bool learnOn() const;
  void readLearnBlock(contract::LearnBlock& block) const;
  // The render frame of the trigger of the capture that has just shown, at frame rendered.
  std::size_t triggerFrame(std::size_t rendered) const;
  float parameter(AudioUnitParameterID id) const;

  AudioUnit unit;
  const Parameter* gainMeter = nullptr;
  const Parameter* learnSwitch = nullptr;  // none without the controls the proposal reads
  const Parameter *threshold = nullptr, *peakCrest = nullptr, *attack = nullptr, *release = nullptr;
  double rate;
  long latency;
  std::size_t firstWritten, total;
  std::size_t lastReading = 0;  // frame of the last meter reading
  std::optional<GainReductionTally> tally;

  const Parameter* learnRequest = nullptr;  // LEARN HIT
  bool learnSeen = false;                   // LEARN was on at a reading
  int32_t hitCount = 0;                     // as last read
  float request = 0;                        // LEARN HIT at the last reading
  float requestAtCapture = 0;               // when the latest capture showed
  std::optional<std::size_t> trigger;       // render frame of the latest capture's trigger
  std::unique_ptr<contract::LearnBlock> block;  // the last copy read
};

}  // namespace host
