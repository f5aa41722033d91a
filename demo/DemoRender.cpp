// Renders the bundled clips through the compressor in-process, as a host would feed it (prepared at the
// clip's rate, 512-frame blocks), with two factory settings, and prints the final meters of each run.
#include <Sorvanta.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBlock = 512;

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<std::vector<float>> samples;  // one buffer per channel
};

// Loads the whole clip and splits it into one buffer per channel. On failure it prints the reason
// and returns false before audio has been changed.
bool readAudio(const std::filesystem::path& path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    // With no handle to ask, a null argument makes libsndfile report why the last open failed.
    std::fprintf(stderr, "sorvanta_demo: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (info.channels < 1 || info.channels > 2) {
    std::fprintf(stderr, "sorvanta_demo: %s: %d channels (mono or stereo only)\n", path.c_str(), info.channels);
    return false;
  }
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  // Sized by the frames actually read, not by the header's count, so a short read shortens the
  // clip instead of padding it with silence.
  audio.samples.assign(info.channels, std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c) audio.samples[c][i] = interleaved[i * info.channels + c];
  return true;
}

// The result points into the unit's preset table rather than to a copy; null when no name matches.
const oru::PresetDef* findPreset(const Sorvanta& unit, const std::string& name) {
  for (const oru::PresetDef& p : unit.presetDefs())
    if (name == p.name) return &p;
  return nullptr;
}

// Each run builds its own unit, so no filter, envelope or meter state carries over from the
// previous clip or preset.
void render(const Audio& audio, const std::string& presetName) {
  const AudioComponentDescription desc{kAudioUnitType_Effect, 0, 0, 0, 0};
  auto unit = std::make_unique<Sorvanta>(nullptr, desc);
  // A preset's values are indexed by parameter ID. Without a match the unit keeps the settings it
  // was constructed with.
  if (const oru::PresetDef* preset = findPreset(*unit, presetName))
    for (size_t id = 0; id < preset->values.size(); ++id)
      unit->setParameter(static_cast<AudioUnitParameterID>(id), kAudioUnitScope_Global, 0, preset->values[id], 0);

  const unsigned channels = static_cast<unsigned>(audio.channels);
  unit->prepare(audio.rate, kBlock, channels);
  std::vector<std::vector<float>> out(channels, std::vector<float>(kBlock));
  const size_t frames = audio.samples[0].size();
  oru::FlushToZeroGuard ftz;
  for (size_t pos = 0; pos < frames; pos += kBlock) {
    // The last block may be shorter: 1000 frames are processed as 512 and then 488.
    const unsigned n = static_cast<unsigned>(std::min<size_t>(kBlock, frames - pos));
    // For mono, channels - 1 is 0, so both entries point to the same buffer.
    const float* in[2] = {audio.samples[0].data() + pos, audio.samples[channels - 1].data() + pos};
    // Each block overwrites the previous output, since only the meters are reported.
    float* outPtr[2] = {out[0].data(), out[channels - 1].data()};
    unit->process(in, outPtr, channels, n);
  }

  std::printf("  %s\n", presetName.c_str());
  // Relies on the meter IDs being contiguous from InL to MatchGain, and on paramDefs being indexed
  // by ID.
  for (AudioUnitParameterID id = SorvantaParam::InL; id <= SorvantaParam::MatchGain; ++id) {
    float value = 0;
    unit->getParameter(id, kAudioUnitScope_Global, 0, &value);
    std::printf("    %-16s %8.2f\n", unit->paramDefs()[id].name, value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sorvanta_demo AUDIO_FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> clips;
  std::error_code error;
  // If the folder can't be opened, error is set and the iterator equals end, so the loop body
  // never runs.
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], error))
    if (entry.path().extension() == ".wav") clips.push_back(entry.path());
  if (error) {
    std::fprintf(stderr, "sorvanta_demo: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  if (clips.empty()) {
    std::fprintf(stderr, "sorvanta_demo: %s: no .wav clips\n", argv[1]);
    return 1;
  }
  // Directory order is unspecified; sorting keeps the report in the same order between runs.
  std::sort(clips.begin(), clips.end());
  int failures = 0;
  for (const auto& path : clips) {
    Audio audio;
    // An unreadable clip is counted and skipped; the others still render, but the exit status
    // becomes 1.
    if (!readAudio(path, audio)) {
      ++failures;
      continue;
    }
    std::printf("%s (%d Hz, %s, %.2f s)\n", path.filename().c_str(), audio.rate,
                audio.channels == 2 ? "stereo" : "mono", double(audio.samples[0].size()) / audio.rate);
    for (const char* preset : {"Default", "Master Gentle"}) render(audio, preset);
  }
  return failures ? 1 : 0;
}
