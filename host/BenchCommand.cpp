// sorvanta bench: how fast the component renders a file, measured the way a host calls it. The unit is
// set up as render sets it up, the settings printed, the file rendered once untimed to warm caches and
// branch predictors, then rendered whole again pass after pass with the unit reset and its state restored
// in between, timing only the render calls.
#include "AudioFile.h"
#include "Commands.h"
#include "ComponentHost.h"
#include "HostError.h"
#include "JsonValues.h"
#include "Parameters.h"
#include "Renderer.h"
#include "UnitSetup.h"

#include <oru/CFRef.h>
#include <oru/RealTime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

struct BenchFigures {
  double nsPerFrameMedian = 0;
  double nsPerFrameMin = 0;
  double realtimeFactor = 0;  // audio seconds per second of rendering, from the fastest pass
};

// One pass over the whole file in calls of block frames; the nanoseconds the calls took. The clock is read
// around the whole pass, as lv2bench times the LV2 edition: read around every call, it would add two
// readings per call to the figures, a few percent at 64-frame blocks.
double timedPass(AudioUnit unit, const AudioData& audio, unsigned block, Automation& automation) {
  automation.rewind();
  const InputFrames input = wholeInput(audio);
  BlockRenderer renderer(unit, input, block, &automation);
  const std::size_t total = audio.frames();
  const oru::FlushToZeroGuard flushToZero;
  const Clock::time_point start = Clock::now();
  while (renderer.framesRendered() < total) {
    renderer.render(static_cast<unsigned>(std::min<std::size_t>(block, total - renderer.framesRendered())));
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The unit's state (ClassInfo) once it is set up, restored before every pass: automation moves parameters
// during a pass, and a restore sets them all at once, whatever the lock pair would make of them one by one.
oru::CFRef<CFPropertyListRef> copyState(AudioUnit unit) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  if (const OSStatus status =
          AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
      status != noErr || state == nullptr) {
    throw HostError(kRuntimeFailure, "the component gives no state (" + statusText(status) + ")");
  }
  return oru::CFRef<CFPropertyListRef>(state);
}

// Every pass starts from the state the unit had after Initialize and the settings, so each one renders the
// same audio.
void resetUnit(AudioUnit unit, CFPropertyListRef state) {
  if (const OSStatus status = AudioUnitReset(unit, kAudioUnitScope_Global, 0); status != noErr) {
    throw HostError(kRuntimeFailure, "the component does not reset (" + statusText(status) + ")");
  }
  if (const OSStatus status =
          AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
      status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses its own state (" + statusText(status) + ")");
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

BenchFigures measure(AudioUnit unit, const AudioData& audio, const BenchOptions& o, Automation& automation) {
  const auto frames = static_cast<double>(audio.frames());
  const oru::CFRef<CFPropertyListRef> state = copyState(unit);
  timedPass(unit, audio, o.block, automation);  // the warm-up, not counted
  std::vector<double> nsPerFrame;
  for (unsigned pass = 0; pass < o.passes; ++pass) {
    resetUnit(unit, state.get());
    nsPerFrame.push_back(timedPass(unit, audio, o.block, automation) / frames);
  }
  BenchFigures figures;
  figures.nsPerFrameMedian = median(nsPerFrame);
  figures.nsPerFrameMin = *std::min_element(nsPerFrame.begin(), nsPerFrame.end());
  // A pass too fast for the clock to see has no finite factor; JSON writes it as null.
  figures.realtimeFactor = figures.nsPerFrameMin > 0 ? 1e9 / (figures.nsPerFrameMin * audio.sampleRate)
                                                     : std::numeric_limits<double>::infinity();
  return figures;
}

// What is timed: the settings' name, each parameter away from its default and the automation.
struct TimedSettings {
  std::string name;
  std::vector<std::pair<const Parameter*, float>> changed;  // in ID order
  const Automation* automation = nullptr;
};

TimedSettings timedSettings(AudioUnit unit, const ParameterTable& table, const SettingsOrigin& origin,
                            const Automation& automation) {
  TimedSettings timed{settingsName(unit, origin), {}, &automation};
  for (const Parameter& p : table.all()) {
    if (p.readOnly()) continue;
    AudioUnitParameterValue value = 0;
    if (AudioUnitGetParameter(unit, p.id, kAudioUnitScope_Global, 0, &value) == noErr && value != p.defaultValue) {
      timed.changed.emplace_back(&p, value);
    }
  }
  return timed;
}

// The time of an --at setting as it would be written on the command line: the frame's time, shortest.
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", seconds);
  return text;
}

Json settingsJson(const TimedSettings& timed) {
  Json parameters = Json::array();
  for (const auto& [p, value] : timed.changed) {
    parameters.push_back({{"id", p->id}, {"name", p->name}, {"value", jsonNumber(value)}, {"text", displayValue(*p, value)}});
  }
  Json automation = Json::array();
  for (const Automation::Point& point : timed.automation->schedule()) {
    const Parameter& p = *point.setting.parameter;
    automation.push_back({{"seconds", point.seconds},
                          {"frame", point.inputFrame},
                          {"id", p.id},
                          {"name", p.name},
                          {"value", jsonNumber(point.setting.value)},
                          {"text", displayValue(p, clampToRange(p, point.setting.value))}});
  }
  return {{"preset", timed.name}, {"parameters", parameters}, {"automation", automation}};
}

// The text report's first part, printed before the passes run: the file and what is timed.
void printSetup(const BenchOptions& o, const AudioData& audio, const TimedSettings& timed) {
  std::printf("file              %s\n", o.input.c_str());
  std::printf("rate              %s Hz\n", formatNumber(static_cast<float>(audio.sampleRate)).c_str());
  std::printf("channels          %zu\n", audio.channels.size());
  std::printf("frames            %zu (%.2f s)\n", audio.frames(),
              static_cast<double>(audio.frames()) / audio.sampleRate);
  std::printf("block             %u frames\n", o.block);
  std::printf("passes            %u\n", o.passes);
  std::printf("preset            %s\n", timed.name.empty() ? "(none)" : timed.name.c_str());
  // As --set and --at take them, so a line can be copied onto a command line.
  const char* label = "parameters        ";
  if (timed.changed.empty()) std::printf("%sall at their defaults\n", label);
  for (const auto& [p, value] : timed.changed) {
    std::printf("%s%s=%s\n", label, p->name.c_str(), displayValue(*p, value).c_str());
    label = "                  ";
  }
  label = "automation        ";
  for (const Automation::Point& point : timed.automation->schedule()) {
    const Parameter& p = *point.setting.parameter;
    std::printf("%s%s:%s=%s\n", label, secondsText(point.seconds).c_str(), p.name.c_str(),
                displayValue(p, clampToRange(p, point.setting.value)).c_str());
    label = "                  ";
  }
  std::fflush(stdout);
}

void printFigures(const BenchOptions& o, const AudioData& audio, const TimedSettings& timed,
                  const BenchFigures& figures) {
  if (o.json) {
    Json report = {
        {"file", o.input},
        {"rate", audio.sampleRate},
        {"channels", audio.channels.size()},
        {"frames", audio.frames()},
        {"block", o.block},
        {"passes", o.passes},
    };
    report.update(settingsJson(timed));
    report["ns_per_frame_median"] = jsonNumber(figures.nsPerFrameMedian);
    report["ns_per_frame_min"] = jsonNumber(figures.nsPerFrameMin);
    report["realtime_factor"] = jsonNumber(figures.realtimeFactor);
    std::printf("%s\n", report.dump(2).c_str());
    return;
  }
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
  const UnitSettings settings = readUnitSettings(component, table, o.preset, o.stateFile, o.settings, o.automation);

  const AudioData audio = readAudioFile(o.input);
  renderChannels(audio.info(), o.input);
  if (audio.frames() == 0) throw HostError(kRuntimeFailure, o.input + ": no frames to render");

  prepareUnit(component, audio.info(), o.input, o.block, "bench");
  const SettingsOrigin origin = applyUnitSettings(unit, settings);
  Automation automation = automationFor(settings.automation, audio.info(), unitLatencyFrames(unit, audio.sampleRate));

  const TimedSettings timed = timedSettings(unit, table, origin, automation);
  if (!o.json) printSetup(o, audio, timed);
  printFigures(o, audio, timed, measure(unit, audio, o, automation));
  return 0;
}

}  // namespace host
