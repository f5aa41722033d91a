// The same sound from both editions as their own tools make it: lilv's offline host lv2apply (one frame
// per run) on a float WAV gives, sample for sample, what `sorvanta render --no-compensate` writes at the
// same settings, stereo and mono. lv2apply loads a copy of the bundle in a folder of its own, which shows
// the bundle needs nothing from the build tree.
#include "ChildProgram.h"
#include "Ports.h"
#include "TempFolder.h"
#include "URIs.h"

#include <Product.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace oru::test {
namespace {

// A whole sound file in memory, one float per sample, so interleaved.size() is frames times
// channels. It stays at zero channels and no samples when readAudio cannot open its file.
struct Audio {
  int channels = 0;
  int sampleRate = 0;
  std::vector<float> interleaved;
};

// A file that will not open adds a failure but does not stop the caller, which goes on with an
// empty Audio. Two empty results would compare equal later, yet the recorded failure still fails
// the test.
Audio readAudio(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.channels = info.channels;
  audio.sampleRate = info.samplerate;
  // libsndfile counts in frames here: 48000 stereo frames need room for 96000 floats, while
  // sf_readf_float takes and returns 48000.
  audio.interleaved.resize(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(file, audio.interleaved.data(), info.frames), info.frames);
  sf_close(file);
  return audio;
}

// Float samples keep the input free of integer rounding. The ASSERT leaves only this helper, not
// the test that called it. channels must not be zero, as the frame count is divided by it.
void writeFloatWav(const fs::path& path, const Audio& audio) {
  SF_INFO info{};
  info.channels = audio.channels;
  info.samplerate = audio.sampleRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(audio.interleaved.size()) / audio.channels;
  EXPECT_EQ(sf_writef_float(file, audio.interleaved.data(), frames), frames);
  sf_close(file);
}

// The first second of a clip, in `channels` channels (mono: the left one).
Audio clip(int channels) {
  const Audio source = readAudio(fs::path(ORU_ASSETS_DIR) / "audio" / "music_metal.wav");
  Audio audio{channels, source.sampleRate, {}};
  // One second is as many frames as the sample rate. With a stereo source, frame 10 sits at
  // indices 20 and 21, and mono takes 20 alone. A clip shorter than a second makes at() throw.
  const auto frames = static_cast<std::size_t>(source.sampleRate);
  for (std::size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) audio.interleaved.push_back(source.interleaved.at(n * source.channels + c));
  return audio;
}

// One comparison, with the same settings spelled twice: by port symbol and number for lv2apply, by
// parameter name and display value for the program. The two lists must be changed together.
struct ApplyCase {
  const char* what;
  unsigned edition;
  std::vector<std::pair<std::string, std::string>> ports;  // lv2apply -c SYMBOL VALUE
  std::vector<std::string> settings;                      // sorvanta render --set NAME=VALUE
};

TEST(LV2ApplyTest, Lv2applyGivesTheSorvantaProgramsRenderBitForBit) {
  if (std::string(ORU_LV2_PRELOAD) == "-")
    GTEST_SKIP() << "lv2apply cannot load a binary built with these sanitizers";
  const TempFolder dir("oru-lv2apply");
  // Copying a folder creates its last level only, so the parent must exist first.
  fs::create_directories(dir / "lv2");
  fs::copy(ORU_LV2_BUNDLE, dir / "lv2" / contract::kProduct.lv2BundleFileName, fs::copy_options::recursive);
  std::vector<std::string> changes = {"LV2_PATH=" + (dir / "lv2").string(), "ASAN_OPTIONS=detect_leaks=0"};
  // An empty value means no preload is needed. The library goes into the environment of lv2apply
  // alone, and the program runs without it.
  if (std::string(ORU_LV2_PRELOAD) != "") changes.push_back(std::string("LD_PRELOAD=") + ORU_LV2_PRELOAD);
  const std::vector<std::string> lv2Environment = environmentWith(changes);
  const std::vector<std::string> environment = environmentWith({});

  const ApplyCase kCases[] = {
      {"stereo at the defaults", 0, {}, {}},
      {"mono, threshold and auto gain", 1, {{"threshold", "-30"}, {"auto_gain", "1"}},
       {"THRESHOLD=-30", "AUTO GAIN=On"}},
      {"stereo, mid/side with look-ahead and a high-pass",
       0,
       {{"mid_side", "1"}, {"look_ahead", "1"}, {"ratio", "4"}, {"sc_hpf", "150"}, {"mix", "70"}},
       {"MID / SIDE=On", "LOOK-AHEAD=On", "RATIO=4", "SC HPF=150", "MIX=70"}},
  };
  for (const ApplyCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path input = dir / "in.wav";
    // The file is rewritten for each case, because the edition fixes the channel count.
    writeFloatWav(input, clip(static_cast<int>(lv2::kEditions[c.edition].channels)));

    std::vector<std::string> apply = {ORU_LV2APPLY, "-i", input.string(), "-o", (dir / "lv2.wav").string()};
    for (const auto& [symbol, value] : c.ports) apply.insert(apply.end(), {"-c", symbol, value});
    apply.push_back(lv2::pluginURI(c.edition));
    ASSERT_EQ(runProgram(apply, lv2Environment, dir / "out", dir / "err"), 0) << readText(dir / "err");

    std::vector<std::string> render = {ORU_SORVANTA_PROGRAM, "render", input.string(), (dir / "au.wav").string(),
                                       "--no-compensate"};
    for (const std::string& setting : c.settings) render.insert(render.end(), {"--set", setting});
    ASSERT_EQ(runProgram(render, environment, dir / "out", dir / "err"), 0) << readText(dir / "err");

    const Audio lv2 = readAudio(dir / "lv2.wav");
    const Audio au = readAudio(dir / "au.wav");
    // Channels and sizes must match first, since the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(lv2.channels, au.channels);
    ASSERT_EQ(lv2.interleaved.size(), au.interleaved.size());
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, and identical NaNs as
    // equal. Counting gives one message instead of one per sample.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < au.interleaved.size(); ++i)
      differing += std::memcmp(&lv2.interleaved[i], &au.interleaved[i], sizeof(float)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << au.interleaved.size() << " samples";
  }
}

}  // namespace
}  // namespace oru::test
