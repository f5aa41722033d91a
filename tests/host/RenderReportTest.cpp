// What sorvanta render reports, run as a child process on the bundled clips and on made-up signals: the
// samples the conversion to fixed-point output clips (with the warning), output figures that are those of
// the file as written, gain-reduction figures and LEARN's hit that do not depend on the block size, and
// what the LEARN display proposes.
#include "ProgramChild.h"
#include "TempFolder.h"

#include <AudioFile.h>
#include <Loudness.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using host_test::Result;

constexpr double kRate = 48000;
constexpr std::size_t kLatencyFrames = 144;  // 3 ms at 48 kHz
const std::string kAudio = ORU_ASSETS_DIR "/audio/";

class RenderReportTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return folder.path() / name; }
  Result run(const std::vector<std::string>& args) const { return host_test::runProgram(folder.path(), args); }
  // Runs render with --json and --quiet; the report, or an empty object after a failure.
  Json report(std::vector<std::string> args, Result* result = nullptr) const {
    args.insert(args.begin(), "render");
    args.insert(args.end(), {"--json", "--quiet"});
    const Result r = run(args);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Json::accept(r.out)) << r.out;
    return Json::accept(r.out) ? Json::parse(r.out) : Json::object();
  }
  void writeFloatWav(const std::string& name, const host::AudioData& audio) const {
    host::AudioFileWriter writer(file(name).string(), audio.sampleRate, static_cast<int>(audio.channels.size()), {});
    std::vector<const float*> planes;
    for (const std::vector<float>& channel : audio.channels) planes.push_back(channel.data());
    writer.write(planes.data(), audio.frames());
    writer.commit();
  }

  const oru::test::TempFolder folder{"sorvanta-report"};
};

// The loudness and peaks of a file as the program measures them.
host::LoudnessStats measured(const fs::path& path) {
  const host::AudioData audio = host::readAudioFile(path.string());
  host::LoudnessMeter meter(audio.sampleRate, static_cast<int>(audio.channels.size()));
  std::vector<const float*> planes;
  for (const std::vector<float>& channel : audio.channels) planes.push_back(channel.data());
  meter.add(planes.data(), audio.frames());
  return meter.stats();
}

double db(double linear) { return 20 * std::log10(linear); }

// Clipping ---------------------------------------------------------------------------------------------------

// MIX 0 passes the dry signal times the OUTPUT gain, so at +6 dB the samples below land at 0.4 or 0.2
// and those of 0.8 and -0.9 beyond full scale: every conversion clips exactly those, whatever the dither.
host::AudioData withOvers(std::size_t channels) {
  host::AudioData audio;
  audio.sampleRate = kRate;
  audio.channels.assign(channels, std::vector<float>(48000));
  for (std::size_t i = 0; i < 48000; ++i) {
    audio.channels[0][i] = i % 10 == 0 ? 0.8f : 0.2f;                     // 4800 overs
    if (channels > 1) audio.channels[1][i] = i % 32 == 0 ? -0.9f : 0.1f;  // 1500 overs
  }
  return audio;
}

TEST_F(RenderReportTest, FixedPointOutputCountsTheSamplesItClips) {
  writeFloatWav("overs.wav", withOvers(2));
  writeFloatWav("mono.wav", withOvers(1));
  const std::vector<std::string> hot = {"--set", "MIX=0", "--set", "OUTPUT=6"};
  const double gain = std::pow(10.0, 6 / 20.0);
  const double peak = db(0.9 * gain);  // before conversion, about +5.1 dBFS (mono: 0.8, +4.1 dBFS)
  struct Case {
    const char* in;
    const char* out;
    std::vector<std::string> options;
    const char* format;
    std::vector<std::size_t> clipped;  // empty: the file keeps its overs
    const char* warning;               // the whole of stderr
  };
  const Case cases[] = {
      {"overs.wav", "o16.wav", {"--bits", "16"}, "16-bit PCM", {4800, 1500},
       "sorvanta: warning: o16.wav: the 16-bit PCM conversion clipped 6300 samples (L 4800, R 1500); peak before "
       "conversion +5.1 dBFS\n"},
      {"overs.wav", "o24.aiff", {"--bits", "24"}, "24-bit PCM", {4800, 1500},
       "sorvanta: warning: o24.aiff: the 24-bit PCM conversion clipped 6300 samples (L 4800, R 1500); peak before "
       "conversion +5.1 dBFS\n"},
      {"overs.wav", "o.flac", {}, "24-bit PCM", {4800, 1500},
       "sorvanta: warning: o.flac: the 24-bit PCM conversion clipped 6300 samples (L 4800, R 1500); peak before "
       "conversion +5.1 dBFS\n"},
      {"mono.wav", "m16.flac", {"--bits", "16"}, "16-bit PCM", {4800},
       "sorvanta: warning: m16.flac: the 16-bit PCM conversion clipped 4800 samples; peak before conversion "
       "+4.1 dBFS\n"},
      {"overs.wav", "float.wav", {}, "32-bit float", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {c.in, c.out};
    args.insert(args.end(), hot.begin(), hot.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r;
    const Json out = report(args, &r)["output"];
    EXPECT_EQ(r.err, c.warning);
    EXPECT_EQ(out["sample_format"], c.format);
    if (c.clipped.empty()) {
      EXPECT_TRUE(out["clipped_samples"].is_null());
      EXPECT_TRUE(out["clipped_samples_per_channel"].is_null());
      EXPECT_NEAR(out["sample_peak_dbfs"].get<double>(), peak, 1e-4);  // float keeps the overs
    } else {
      EXPECT_EQ(out["clipped_samples_per_channel"].get<std::vector<std::size_t>>(), c.clipped);
      std::size_t total = 0;
      for (std::size_t n : c.clipped) total += n;
      EXPECT_EQ(out["clipped_samples"], total);
      EXPECT_NEAR(out["peak_before_conversion_dbfs"].get<double>(), c.clipped.size() == 2 ? peak : db(0.8 * gain),
                  1e-4);
    }
    // The output figures are the file's own, after conversion and dither.
    const host::LoudnessStats file = measured(this->file(c.out));
    EXPECT_NEAR(out["integrated_lufs"].get<double>(), file.integratedLufs, 1e-9);
    EXPECT_NEAR(out["true_peak_dbtp"].get<double>(), file.truePeakDbtp, 1e-9);
    EXPECT_NEAR(out["sample_peak_dbfs"].get<double>(), file.samplePeakDbfs, 1e-9);
  }

  // The text report says it too; without overs there is nothing to warn of.
  const Result text = run({"render", "overs.wav", "o16.wav", "--quiet", "--bits", "16", "--set", "MIX=0", "--set",
                           "OUTPUT=6"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\n  clipping 16-bit PCM: 6300 samples (L 4800, R 1500), peak before conversion +5.1 dBFS\n"),
            std::string::npos)
      << text.out;
  const Result clean = run({"render", "overs.wav", "clean.wav", "--quiet", "--bits", "16", "--set", "MIX=0"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
  EXPECT_NE(clean.out.find("\n  clipping none (16-bit PCM)\n"), std::string::npos) << clean.out;
}

// Vorbis holds floats, but a player's decoder clips beyond full scale: counted on the decoded file, whose
// figures the report gives.
TEST_F(RenderReportTest, OggOutputCountsWhatItsDecodersClip) {
  writeFloatWav("overs.wav", withOvers(2));
  Result r;
  const Json out = report({"overs.wav", "o.ogg", "--set", "MIX=0", "--set", "OUTPUT=6"}, &r)["output"];
  EXPECT_EQ(out["sample_format"], "Ogg Vorbis");
  const auto clipped = out["clipped_samples_per_channel"].get<std::vector<std::size_t>>();
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_GT(clipped[0], 0u);
  EXPECT_GT(clipped[1], 0u);
  EXPECT_TRUE(r.err.starts_with("sorvanta: warning: o.ogg: decoded to 16 bits, the Ogg Vorbis file clips ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("; peak before encoding +5.1 dBFS\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  const host::LoudnessStats file = measured(this->file("o.ogg"));
  EXPECT_NEAR(out["sample_peak_dbfs"].get<double>(), file.samplePeakDbfs, 1e-9);
  EXPECT_NEAR(out["integrated_lufs"].get<double>(), file.integratedLufs, 1e-9);
}

// Block size ---------------------------------------------------------------------------------------------------

// The gain reduction of a drum loop through fast peak compression, and the time of its first hit, from
// blocks of 64 frames to 65536: the same audio, figures within 0.1 dB, the hit within a millisecond.
TEST_F(RenderReportTest, BlockSizeChangesNeitherTheAudioNorTheFigures) {
  const std::string clip = kAudio + "drums_groove.wav";
  const std::vector<std::string> settings = {"--preset", "Transparent Peak", "--set", "LEARN=On"};
  std::vector<std::string> args = {clip, "ref.wav", "--block", "512"};
  args.insert(args.end(), settings.begin(), settings.end());
  const Json reference = report(args);
  const std::vector<std::vector<float>> audio = host::readAudioFile(file("ref.wav").string()).channels;
  ASSERT_LT(reference["gain_reduction_max_db"].get<double>(), -1.0);  // the compressor works on the hits
  ASSERT_TRUE(reference["learn"]["hit"].get<bool>());

  for (const char* block : {"64", "1000", "4096", "65536"}) {
    SCOPED_TRACE(std::string("--block ") + block);
    args = {clip, "b.wav", "--block", block};
    args.insert(args.end(), settings.begin(), settings.end());
    const Json r = report(args);
    for (const char* key : {"gain_reduction_max_db", "gain_reduction_mean_db"})
      EXPECT_NEAR(r[key].get<double>(), reference[key].get<double>(), 0.1) << key;
    EXPECT_NEAR(r["compressing_share"].get<double>(), reference["compressing_share"].get<double>(), 0.005);
    EXPECT_NEAR(r["learn"]["hit_seconds"].get<double>(), reference["learn"]["hit_seconds"].get<double>(), 0.001);
    EXPECT_EQ(host::readAudioFile(file("b.wav").string()).channels, audio);
  }

  // The figures describe the sound: the meter read every 8 frames over the written frames gives them too.
  args = {clip, "m.wav", "--block", "8", "--meters", "m.jsonl"};
  args.insert(args.end(), settings.begin(), settings.end());
  report(args);
  std::ifstream lines(file("m.jsonl"));
  double deepest = 0, sum = 0;
  std::size_t frames = 0;
  // 48000 lines: read by hand, a JSON parser under the sanitizers would take most of the test's time.
  const auto number = [](const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + key.size() + 3, nullptr);
  };
  for (std::string text; std::getline(lines, text);) {
    if (number(text, "frame") <= kLatencyFrames) continue;  // dropped from the output
    const double reduction = number(text, "GAIN REDUCTION");
    ASSERT_TRUE(std::isfinite(reduction)) << text;
    deepest = std::min(deepest, reduction);
    sum += reduction * 8;
    frames += 8;
  }
  EXPECT_NEAR(reference["gain_reduction_max_db"].get<double>(), deepest, 0.1);
  EXPECT_NEAR(reference["gain_reduction_mean_db"].get<double>(), sum / static_cast<double>(frames), 0.1);
}

// LEARN --------------------------------------------------------------------------------------------------------

// hit_snare.wav: a second of digital zero, then a snare. The capture triggers at its first sample above
// 0.05; the report places that in the input and gives what the LEARN display marks over it.
TEST_F(RenderReportTest, LearnGivesTheHitAndWhatTheDisplayProposes) {
  const std::string clip = kAudio + "hit_snare.wav";
  const host::AudioData snare = host::readAudioFile(clip);
  const auto magnitude = [&](std::size_t i) {
    return std::max(std::fabs(snare.channels[0][i]), std::fabs(snare.channels[1][i]));
  };
  std::size_t onset = 48000;
  while (magnitude(onset) <= 0.05f) ++onset;
  float peak = 0;  // of the fine capture's 100 ms
  for (std::size_t i = onset; i < onset + 4800; ++i) peak = std::max(peak, magnitude(i));

  const std::vector<std::string> args = {clip, "out.wav", "--set", "LEARN=On", "--set", "ATTACK=0.5", "--set",
                                         "RELEASE=80", "--set", "THRESHOLD=-24", "--set", "PEAK CREST=4"};
  const Json learn = report(args)["learn"];
  EXPECT_TRUE(learn["hit"].get<bool>());
  EXPECT_NEAR(learn["hit_seconds"].get<double>(), static_cast<double>(onset) / kRate, 0.00005);  // one fine slot
  EXPECT_EQ(learn["attack_ms"], 0.5);
  EXPECT_EQ(learn["release_ms"], 80);
  EXPECT_EQ(learn["threshold_db"], -24);
  EXPECT_EQ(learn["threshold_line_dbfs"], -20);
  EXPECT_DOUBLE_EQ(learn["attack_marker_seconds"].get<double>(), 0.0005);
  EXPECT_DOUBLE_EQ(learn["release_marker_seconds"].get<double>(), 0.0805);
  EXPECT_NEAR(learn["peak_dbfs"].get<double>(), db(peak), 0.05);

  std::vector<std::string> textArgs = {"render"};
  textArgs.insert(textArgs.end(), args.begin(), args.end());
  textArgs.push_back("--quiet");
  const Result text = run(textArgs);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\n  learn    hit at 1.0029 s: attack 0.50 ms, release 80 ms, threshold -24.0 dB (lines at "
                          "-20.0 dBFS, hit peak "),
            std::string::npos)
      << text.out;
}

TEST_F(RenderReportTest, LearnSaysWhenNothingWasCapturedAndIsAbsentWhenOff) {
  host::AudioData quiet;  // a steady tone far below the trigger level
  quiet.sampleRate = kRate;
  quiet.channels.assign(2, std::vector<float>(24000));
  for (std::vector<float>& channel : quiet.channels)
    for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = static_cast<float>(0.01 * std::sin(0.05 * i));
  writeFloatWav("quiet.wav", quiet);

  EXPECT_EQ(report({"quiet.wav", "out.wav", "--set", "LEARN=On"})["learn"], Json::parse(R"({"hit": false})"));
  const Result text = run({"render", "quiet.wav", "out.wav", "--quiet", "--set", "LEARN=On"});
  EXPECT_NE(text.out.find("\n  learn    no hit captured\n"), std::string::npos) << text.out;

  EXPECT_FALSE(report({kAudio + "hit_snare.wav", "out.wav"}).contains("learn"));
  const Result off = run({"render", "quiet.wav", "out.wav", "--quiet"});
  EXPECT_EQ(off.out.find("learn"), std::string::npos) << off.out;
}

}  // namespace
