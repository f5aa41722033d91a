// Audio-file fuzzing: the input as the IN file of `sorvanta render`, read by the program's own reader
// and then taken the way the render command takes it: the channel check, the input's loudness, the
// stream format on a unit, Initialize, and a short render through the unit with the output's loudness.
// Every step must either work or end in a HostError, the program's one clean failure; any other
// exception, a crash or a sanitizer report is a finding.
#include "FuzzHost.h"

#include <AudioFile.h>
#include <HostError.h>
#include <Loudness.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr UInt32 kBlockFrames = 512;      // the render command's default block
constexpr std::size_t kMostFrames = 8192;  // how much of the file goes through the unit

// The file the reader opens: an in-memory file written anew for each input, opened by its /proc path
// as any other file is.
const std::string& inputPath() {
  static const std::string path = [] {
    const int fd = memfd_create("sorvanta-fuzz-audio", 0);
    if (fd < 0) fuzz::finding("memfd_create failed");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
  const int fd = std::stoi(inputPath().substr(std::string("/proc/self/fd/").size()));
  if (ftruncate(fd, 0) != 0) fuzz::finding("cannot empty the input file");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) fuzz::finding("cannot write the input file");
    done += static_cast<std::size_t>(n);
  }
}

// The render command after reading: throws HostError where it would stop with one.
void renderLikeTheProgram(const host::AudioData& audio) {
  const auto channels = static_cast<unsigned>(audio.channels.size());
  if (channels < 1 || channels > 2) throw host::HostError(host::kRuntimeFailure, "mono or stereo only");
  for (const std::vector<float>& channel : audio.channels)
    if (channel.size() != audio.frames()) fuzz::finding("channels of different lengths");
  std::vector<const float*> planes;
  for (const std::vector<float>& channel : audio.channels) planes.push_back(channel.data());
  const host::LoudnessStats input = host::measureLoudnessAsync(audio.sampleRate, planes, audio.frames()).get();
  if (std::isnan(input.samplePeakDbfs) && audio.frames() > 0) fuzz::trace("input sample peak is NaN");

  fuzz::Unit instance;
  if (instance.setFormats(audio.sampleRate, channels, channels) != noErr)
    throw host::HostError(host::kRuntimeFailure, "the component does not accept the format");
  if (instance.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, kBlockFrames) != noErr)
    fuzz::finding("the unit refused %u frames per slice", static_cast<unsigned>(kBlockFrames));
  instance.setUInt32(kAudioUnitProperty_OfflineRender, 1);
  fuzz::InputFeed feed;
  instance.setRenderCallback(feed.callback());
  if (const OSStatus s = AudioUnitInitialize(instance.unit()); s != noErr)
    fuzz::finding("Initialize refused a format the unit accepted (%g Hz, %u channels): %d", audio.sampleRate, channels,
                  static_cast<int>(s));

  const double latency = instance.latencySeconds() * audio.sampleRate;
  const std::size_t latencyFrames = std::isfinite(latency) && latency > 0 ? static_cast<std::size_t>(std::lround(latency)) : 0;
  host::LoudnessMeter output(audio.sampleRate, static_cast<int>(channels));
  const std::size_t total = std::min(audio.frames() + latencyFrames, kMostFrames);
  std::vector<const float*> written(channels);
  for (std::size_t done = 0; done < total;) {
    const auto frames = static_cast<UInt32>(std::min<std::size_t>(kBlockFrames, total - done));
    feed.samples.assign(channels, std::vector<float>(frames, 0.0f));
    for (unsigned c = 0; c < channels; ++c) {
      // The file, then silence past its end (the tail), as the program feeds the unit.
      if (done >= audio.frames()) continue;
      const std::size_t available = std::min<std::size_t>(frames, audio.frames() - done);
      std::copy_n(audio.channels[c].data() + done, available, feed.samples[c].data());
    }
    fuzz::HostBuffers out(channels, frames);
    const AudioTimeStamp stamp = fuzz::sampleTime(static_cast<double>(done));
    AudioUnitRenderActionFlags flags = 0;
    if (const OSStatus s = AudioUnitRender(instance.unit(), &flags, &stamp, 0, frames, out.own(frames)); s != noErr)
      fuzz::finding("render at frame %zu gave %d", done, static_cast<int>(s));
    out.readBack(frames);
    for (unsigned c = 0; c < channels; ++c) written[c] = out.channel(c);
    output.add(written.data(), frames);
    done += frames;
  }
  output.stats();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeInput(data, size);
  try {
    const host::AudioData audio = host::readAudioFile(inputPath());
    fuzz::trace("read %zu channels of %zu frames at %g Hz", audio.channels.size(), audio.frames(), audio.sampleRate);
    renderLikeTheProgram(audio);
  } catch (const host::HostError& error) {
    fuzz::trace("clean error: %s", error.what());
    if (error.exitStatus != host::kRuntimeFailure && error.exitStatus != host::kUsageError)
      fuzz::finding("a HostError with exit status %d", error.exitStatus);
  } catch (const std::exception& error) {
    fuzz::finding("reading or rendering the file threw %s", error.what());
  } catch (...) {
    fuzz::finding("reading or rendering the file threw something that is not an exception");
  }
  return 0;
}
