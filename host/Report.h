// What sorvanta render prints at the end: the file's figures, the loudness of input and output as the
// files hold them, what the conversion to the output's samples clipped, the gain reduction the meter
// showed, what the LEARN display proposes, and where the time went; as text or as one JSON object.
#pragma once

#include "AudioFile.h"
#include "Loudness.h"

#include <LearnProposal.h>

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// The GAIN REDUCTION meter (dB, 0 or below) read at evenly spaced frames, each reading weighted by the
// frames it stands for.
class GainReductionTally {
 public:
  // A reading below the negative of this counts its frames as compressing.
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

// LEARN after the render: the capture's trigger and what the LEARN display proposes over it.
struct LearnReport {
  bool hit = false;        // a capture started during the render
  double hitSeconds = 0;   // its trigger, from the input's first frame
  double peakDbfs = 0;     // the largest input magnitude in the capture's first 100 ms
  contract::LearnProposal proposal{};  // from the controls after the render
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
  std::string sampleFormat;                         // of OUT: "16-bit PCM", "32-bit float", ...
  ConversionTally conversion;                       // of OUT
  std::optional<LearnReport> learn;                 // nothing when LEARN was off throughout
  Timing timing;
};

// On stdout.
void printReport(const RenderReport& report, bool json);

// One line on stderr when the conversion to OUT's samples clipped any: how many per channel and the peak
// before conversion. Nothing otherwise.
void warnOfClipping(const RenderReport& report);

}  // namespace host
