// What sorvanta render prints at the end: the file's figures, the loudness of input and output, the gain
// reduction the meter showed and where the time went; as text or as one JSON object.
#pragma once

#include "Loudness.h"

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// The GAIN REDUCTION meter as read after each render call (dB, 0 or below), weighted by the call's frames.
class GainReductionTally {
 public:
  // A render call ends with more reduction than this (the meter reads below its negative) to count as
  // compressing.
  static constexpr double kCompressingDb = 0.5;

  void add(float meterDb, std::size_t frames);
  bool empty() const { return frames == 0; }
  double deepestDb() const { return deepest; }                        // the lowest reading
  double meanDb() const { return frames ? sum / static_cast<double>(frames) : 0.0; }
  double compressingShare() const { return frames ? static_cast<double>(compressing) / static_cast<double>(frames) : 0.0; }

 private:
  double deepest = 0;
  double sum = 0;  // dB x frames
  std::size_t frames = 0;
  std::size_t compressing = 0;
};

struct Timing {  // seconds of wall-clock time
  double total = 0;
  double read = 0;    // reading the input file
  double render = 0;  // inside the render calls
  double write = 0;   // writing and committing the output files
  double report = 0;  // loudness and meter statistics
};

struct RenderReport {
  std::string input;
  std::string output;
  std::size_t frames = 0;  // of the input, and of the output
  double rate = 0;         // Hz
  unsigned channels = 0;
  unsigned block = 0;
  double latencySeconds = 0;
  long latencyFrames = 0;
  bool compensated = true;
  std::string preset;
  LoudnessStats inputLoudness{};
  LoudnessStats outputLoudness{};
  std::optional<GainReductionTally> gainReduction;  // nothing when the unit has no such meter
  Timing timing;
};

// On stdout.
void printReport(const RenderReport& report, bool json);

}  // namespace host
