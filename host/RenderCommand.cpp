// sorvanta render: a file through the component the way a host bounces a track offline. Formats and
// the maximum frame count are set, the unit initialized, the preset, state and settings applied, then
// the file is rendered block by block through the render callback, with the latency dropped and the
// tail flushed unless asked otherwise. The file streams through: it is read a chunk ahead of the render,
// measured as it is read, and the output written and measured as it comes, so memory does not grow with
// its length. Every output file appears only when everything succeeded; SIGINT or SIGTERM stops the
// render between blocks and leaves every file as it was.
#include "AudioFile.h"
#include "Commands.h"
#include "ComponentHost.h"
#include "Files.h"
#include "HostError.h"
#include "Interrupts.h"
#include "JsonValues.h"
#include "Loudness.h"
#include "Parameters.h"
#include "Presets.h"
#include "Progress.h"
#include "RenderReadings.h"
#include "Renderer.h"
#include "Report.h"
#include "StateFile.h"
#include "StreamedInput.h"
#include "UnitSetup.h"

#include <oru/CFRef.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <LearnBlock.h>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The learn block, or whatever product property the unit publishes under the ID, as raw bytes.
constexpr AudioUnitPropertyID kLearnProperty = contract::kLearnPropertyId;

// OUT and the side files must each name a file of their own, none of them IN.
void checkDistinctFiles(const RenderOptions& o) {
  std::vector<std::pair<std::string, std::string>> outputs = {{"OUT", o.output}};
  if (o.metersFile) outputs.emplace_back("--meters", *o.metersFile);
  if (o.learnFile) outputs.emplace_back("--learn", *o.learnFile);
  if (o.saveStateFile) outputs.emplace_back("--save-state", *o.saveStateFile);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (sameFile(o.input, outputs[i].second)) {
      throw HostError(kUsageError, "render: IN and " + outputs[i].first + " name the same file: " + outputs[i].second);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (sameFile(outputs[j].second, outputs[i].second)) {
        throw HostError(kUsageError, "render: " + outputs[j].first + " and " + outputs[i].first +
                                         " name the same file: " + outputs[i].second);
      }
    }
  }
}

long latencyFrames(double latencySeconds, double rate) {
  const double frames = latencySeconds * rate;
  return std::isfinite(frames) && frames > 0 ? std::lround(frames) : 0;
}

std::vector<unsigned char> readLearnBlock(AudioUnit unit) {
  UInt32 size = 0;
  OSStatus status = AudioUnitGetPropertyInfo(unit, kLearnProperty, kAudioUnitScope_Global, 0, &size, nullptr);
  std::vector<unsigned char> bytes(size);
  if (status == noErr) status = AudioUnitGetProperty(unit, kLearnProperty, kAudioUnitScope_Global, 0, bytes.data(), &size);
  if (status != noErr) throw HostError(kRuntimeFailure, "the component has no learn block (" + statusText(status) + ")");
  bytes.resize(size);
  return bytes;
}

// The state under the name it is saved with.
std::string savedStateXml(AudioUnit unit, const std::string& name) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  if (const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                                   &state, &size);
      status != noErr || state == nullptr) {
    throw HostError(kRuntimeFailure, "the component gives no state (" + statusText(status) + ")");
  }
  const oru::CFRef<CFPropertyListRef> owned(state);
  return name.empty() ? stateToXml(owned.get()) : stateToXml(stateNamed(owned.get(), name).get());
}

}  // namespace

int runRender(const CommandLine& line) {
  const Clock::time_point started = Clock::now();
  const RenderOptions& o = line.render;
  checkDistinctFiles(o);
  // A signal becomes an error between blocks, so the temporary files go on the way out.
  const InterruptGuard interrupts;
  const std::string interrupted = o.output + ": not written (interrupted)";

  // Everything the command line names in the component, checked before any audio is read.
  ComponentHost component(locateBundle(line.componentPath));
  const AudioUnit unit = component.unit();
  const ParameterTable table(unit);
  const UnitSettings settings = readUnitSettings(component, table, o.preset, o.stateFile, o.settings, o.automation);

  RenderReport report;
  report.input = o.input;
  report.output = o.output;
  report.block = o.block;
  report.compensated = o.compensate;

  Clock::time_point mark = Clock::now();
  AudioFileReader reader(o.input);
  report.timing.read = secondsSince(mark);
  const AudioInfo& audio = reader.info();
  const unsigned channels = renderChannels(audio, o.input);
  report.frames = audio.frames;
  report.rate = audio.sampleRate;
  report.channels = channels;

  // The unit, set up as a host sets it up for an offline bounce.
  prepareUnit(component, audio, o.input, o.block, "render");
  const SettingsOrigin origin = applyUnitSettings(unit, settings);

  report.latencySeconds = component.property<Float64>(kAudioUnitProperty_Latency);
  report.latencyFrames = latencyFrames(report.latencySeconds, audio.sampleRate);
  Automation automation = automationFor(settings.automation, audio, static_cast<std::size_t>(report.latencyFrames));

  // Every output is opened before rendering, so a bad path fails early; none replaces a file until commit.
  // The output's figures are those of the samples the file holds, measured as the writer converts them.
  LoudnessMeter inputLoudness(audio.sampleRate, static_cast<int>(channels));
  LoudnessMeter outputLoudness(audio.sampleRate, static_cast<int>(channels));
  AudioFileWriter writer(o.output, audio.sampleRate, static_cast<int>(channels), OutputFormat{o.bits},
                         [&outputLoudness](const float* const* held, std::size_t n) { outputLoudness.add(held, n); });
  std::optional<OutputFile> metersFile, learnFile, stateFile;
  if (o.metersFile) metersFile.emplace(*o.metersFile);
  if (o.learnFile) learnFile.emplace(*o.learnFile);
  if (o.saveStateFile) stateFile.emplace(*o.saveStateFile);

  const std::vector<const Parameter*> meters = table.meters();

  // With compensation the render runs latency frames past the end (the tail, fed with silence) and
  // the first latency frames of output are dropped, so the output lines up with the input.
  const std::size_t dropped = o.compensate ? static_cast<std::size_t>(report.latencyFrames) : 0;
  const std::size_t total = audio.frames + dropped;
  RenderReadings readings(unit, table, audio.sampleRate, report.latencyFrames, dropped, total);
  {
    StreamedInput input(reader, o.block,
                        [&inputLoudness](const float* const* read, std::size_t n) { inputLoudness.add(read, n); });
    BlockRenderer renderer(unit, input.frames(), o.block, &automation);
    // The output is as long as the input, whether or not the latency is dropped.
    ProgressBar progress(audio.frames, !o.quiet);
    std::size_t writtenFrames = 0;
    std::vector<const float*> written(channels);
    while (renderer.framesRendered() < total) {
      interrupts.check(interrupted);
      const std::size_t blockEnd = std::min<std::size_t>(renderer.framesRendered() + o.block, total);
      mark = Clock::now();
      input.hold(renderer.framesRendered(), blockEnd);
      report.timing.read += secondsSince(mark);
      // The block in calls cut again where the report reads the unit, which leaves the audio as it is.
      while (renderer.framesRendered() < blockEnd) {
        const std::size_t before = renderer.framesRendered();
        const unsigned frames = readings.callFrames(before, static_cast<unsigned>(blockEnd - before));
        mark = Clock::now();
        renderer.render(frames);
        report.timing.render += secondsSince(mark);

        mark = Clock::now();
        readings.afterCall(renderer.framesRendered());
        report.timing.report += secondsSince(mark);

        mark = Clock::now();
        const std::size_t skip = before < dropped ? std::min<std::size_t>(dropped - before, frames) : 0;
        if (skip < frames) {
          for (unsigned c = 0; c < channels; ++c) written[c] = renderer.output()[c] + skip;
          writer.write(written.data(), frames - skip);
          writtenFrames += frames - skip;
        }
        report.timing.write += secondsSince(mark);
      }

      mark = Clock::now();
      if (metersFile) {
        Json meterLine = {{"frame", renderer.framesRendered()}};
        for (const Parameter* meter : meters) {
          AudioUnitParameterValue value = 0;
          AudioUnitGetParameter(unit, meter->id, kAudioUnitScope_Global, 0, &value);
          meterLine[meter->name] = jsonNumber(value);
        }
        metersFile->write(meterLine.dump() + "\n");
      }
      report.timing.write += secondsSince(mark);
      progress.update(writtenFrames);
    }
  }

  // Without compensation the render stops before the input's last latency frames come out: what is
  // automated there still reaches the unit, so the saved state ends with it.
  if (const OSStatus status = automation.deliverRest(unit); status != noErr) {
    throw HostError(kRuntimeFailure, "the component refuses the automation (" + statusText(status) + ")");
  }
  report.gainReduction = readings.gainReduction();
  report.learn = readings.learn();
  if (learnFile) {
    const std::vector<unsigned char> block = readLearnBlock(unit);
    learnFile->write(block.data(), block.size());
  }
  if (stateFile) stateFile->write(savedStateXml(unit, o.stateName ? *o.stateName : settingsName(unit, origin)));
  report.preset = presentPresetName(unit);

  // Everything that can fail is done before the first file is replaced (an Ogg file is decoded again
  // here, which a signal may stop); the renames follow together.
  mark = Clock::now();
  for (std::optional<OutputFile>* side : {&metersFile, &learnFile, &stateFile}) {
    if (*side) (*side)->finish();
  }
  writer.finish([&] { interrupts.check(interrupted); });
  report.timing.write += secondsSince(mark);
  report.sampleFormat = writer.sampleFormat();
  report.conversion = writer.conversion();

  mark = Clock::now();
  report.inputLoudness = inputLoudness.stats();
  report.outputLoudness = outputLoudness.stats();
  report.timing.report += secondsSince(mark);

  interrupts.check(interrupted);
  mark = Clock::now();
  for (std::optional<OutputFile>* side : {&metersFile, &learnFile, &stateFile}) {
    if (*side) (*side)->commit();
  }
  writer.commit();
  report.timing.write += secondsSince(mark);

  report.timing.total = secondsSince(started);
  warnOfClipping(report);
  printReport(report, o.json);
  return 0;
}

}  // namespace host
