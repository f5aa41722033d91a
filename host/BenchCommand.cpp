// sorvanta bench: how fast the component renders a file, measured the way a host calls it. The unit is
// set up as render sets it up, the file rendered once untimed to warm caches and branch predictors, then
// rendered whole again pass after pass with the unit reset in between, timing only the render calls.
#include "AudioFile.h"
#include "Commands.h"
#include "ComponentHost.h"
#include "HostError.h"
#include "JsonValues.h"
#include "Parameters.h"
#include "Renderer.h"
#include "UnitSetup.h"

#include <oru/RealTime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

struct BenchFigures {
  double nsPerFrameMedian = 0;
  double nsPerFrameMin = 0;
  double realtimeFactor = 0;  // audio seconds per second of rendering, from the fastest pass
};

// One pass over the whole file in calls of block frames; the nanoseconds spent inside the calls.
double timedPass(AudioUnit unit, const AudioData& audio, unsigned block) {
  BlockRenderer renderer(unit, audio, block);
  const std::size_t total = audio.frames();
  Clock::duration spent{};
  const oru::FlushToZeroGuard flushToZero;
  while (renderer.framesRendered() < total) {
    const auto frames = static_cast<unsigned>(std::min<std::size_t>(block, total - renderer.framesRendered()));
    const Clock::time_point start = Clock::now();
    renderer.render(frames);
    spent += Clock::now() - start;
  }
  return std::chrono::duration<double, std::nano>(spent).count();
}

// Every pass starts from the state the unit had after Initialize, so each one renders the same audio.
void resetUnit(AudioUnit unit) {
  if (const OSStatus status = AudioUnitReset(unit, kAudioUnitScope_Global, 0); status != noErr) {
    throw HostError(kRuntimeFailure, "the component does not reset (" + statusText(status) + ")");
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

BenchFigures measure(AudioUnit unit, const AudioData& audio, const BenchOptions& o) {
  const auto frames = static_cast<double>(audio.frames());
  timedPass(unit, audio, o.block);  // the warm-up, not counted
  std::vector<double> nsPerFrame;
  for (unsigned pass = 0; pass < o.passes; ++pass) {
    resetUnit(unit);
    nsPerFrame.push_back(timedPass(unit, audio, o.block) / frames);
  }
  BenchFigures figures;
  figures.nsPerFrameMedian = median(nsPerFrame);
  figures.nsPerFrameMin = *std::min_element(nsPerFrame.begin(), nsPerFrame.end());
  // A pass too fast for the clock to see has no finite factor; JSON writes it as null.
  figures.realtimeFactor = figures.nsPerFrameMin > 0 ? 1e9 / (figures.nsPerFrameMin * audio.sampleRate)
                                                     : std::numeric_limits<double>::infinity();
  return figures;
}

void printFigures(const BenchOptions& o, const AudioData& audio, const BenchFigures& figures) {
  if (o.json) {
    const Json report = {
        {"file", o.input},
        {"rate", audio.sampleRate},
        {"channels", audio.channels.size()},
        {"frames", audio.frames()},
        {"block", o.block},
        {"passes", o.passes},
        {"ns_per_frame_median", jsonNumber(figures.nsPerFrameMedian)},
        {"ns_per_frame_min", jsonNumber(figures.nsPerFrameMin)},
        {"realtime_factor", jsonNumber(figures.realtimeFactor)},
    };
    std::printf("%s\n", report.dump(2).c_str());
    return;
  }
  std::printf("file              %s\n", o.input.c_str());
  std::printf("rate              %s Hz\n", formatNumber(static_cast<float>(audio.sampleRate)).c_str());
  std::printf("channels          %zu\n", audio.channels.size());
  std::printf("frames            %zu (%.2f s)\n", audio.frames(),
              static_cast<double>(audio.frames()) / audio.sampleRate);
  std::printf("block             %u frames\n", o.block);
  std::printf("passes            %u\n", o.passes);
  std::printf("median            %.2f ns/frame\n", figures.nsPerFrameMedian);
  std::printf("min               %.2f ns/frame\n", figures.nsPerFrameMin);
  std::printf("real-time factor  %.1fx\n", figures.realtimeFactor);
}

}  // namespace

int runBench(const CommandLine& line) {
  const BenchOptions& o = line.bench;

  // Everything the command line names in the component, checked before any audio is read.
  ComponentHost component(locateBundle(line.componentPath));
  const AudioUnit unit = component.unit();
  const ParameterTable table(unit);
  const UnitSettings settings = readUnitSettings(component, table, o.preset, std::nullopt, o.settings);

  const AudioData audio = readAudioFile(o.input);
  renderChannels(audio, o.input);
  if (audio.frames() == 0) throw HostError(kRuntimeFailure, o.input + ": no frames to render");

  prepareUnit(component, audio, o.input, o.block, "bench");
  applyUnitSettings(unit, settings);

  printFigures(o, audio, measure(unit, audio, o));
  return 0;
}

}  // namespace host
