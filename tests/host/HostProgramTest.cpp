// The built sorvanta program, run as a child process in a temporary folder: its commands against the
// component's tables, the audio it writes, state files, and every kind of bad input.
#include "SoundFiles.h"
#include "TempFolder.h"

#include <ebur128.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. run() passes it to posix_spawn, so the child gets
// the test process's own environment unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A double, because the expected latencies are computed as frames / kRate and an integer division
// would give 0. writeSound and sine take the rate as an int, hence the casts at their calls.
constexpr double kRate = 48000;
constexpr std::size_t kLatencyFrames = 144;  // 3 ms at 48 kHz

// What one child run left behind. status stays -1 when the program could not be started, which
// matches none of the statuses the tests expect (0, 1 or 2).
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

using host_test::Channels;
using host_test::readSound;
using host_test::writeSound;

// Reads the bytes as they are, so saved states and audio files can be compared exactly. A file
// that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// which flushes and closes the file before a child can be started to read it.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A sine of the given peak level (dBFS) per channel, each channel at its own frequency.
Channels sine(std::size_t channels, double seconds, double peakDb, int rate = static_cast<int>(kRate)) {
  // A fraction of a frame is cut off. The bench test counts on this: 0.25 s at 44100 Hz gives
  // 11025 frames, the same as its rate / 4.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  // Level in dBFS to linear amplitude, with 0 dBFS at 1.0: -20 gives 0.1 and -40 gives 0.01.
  const double amplitude = std::pow(10.0, peakDb / 20.0);
  Channels out(channels, std::vector<float>(frames));
  // The first channel is at 220 Hz, the second at 330 and a third at 440, so swapped or merged
  // channels cannot pass an exact comparison.
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < frames; ++i)
      out[c][i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * i / rate));
  return out;
}

// Loud noise bursts over a quieter tone: the compressor works hard on it, attack and release both.
Channels bursts(double seconds) {
  // The tone peaks at about 0.032, so with noise of up to 0.7 on top the sum stays below full
  // scale. The fixed seed makes repeated calls return the same samples, which lets tests compare
  // renders of separately written files.
  Channels out = sine(2, seconds, -30);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
  for (std::size_t i = 0; i < out[0].size(); ++i) {
    // Frames 0 to 4799 get noise, 4800 to 14399 keep the bare tone, and noise returns at 14400. A
    // clip of 0.2 or 0.3 s therefore holds one burst and one of 0.6 s holds two. The lengths are
    // in frames, so the times hold at 48 kHz.
    if ((i / 4800) % 3 != 0) continue;  // 100 ms on, 200 ms off
    for (auto& channel : out) channel[i] += noise(random);
  }
  return out;
}

// The names directly in the folder, subfolders included but not entered. directory_iterator
// promises no order, so a set is what makes two listings comparable.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
  return found;
}

// Runs the program as a child and reads back what it did. googletest builds a new fixture for each
// test, so each starts in an empty folder of its own. run() is the base: runJson() adds the checks
// for a successful JSON report, and stateValues() uses that to look inside a saved state.
class HostProgramTest : public ::testing::Test {
 protected:
  // The full path, for use by the test itself. Arguments for the program use the bare name
  // instead, because run() starts it inside the folder.
  fs::path file(const std::string& name) const { return dir / name; }

  // Runs the program with the arguments in the temporary folder; stdout and stderr go through files.
  Result run(const std::vector<std::string>& args) const {
    // Files rather than pipes, so the child cannot block on a full pipe while the test waits for
    // it to end. The names are fixed, so runs within one fixture must follow one another.
    const std::string outPath = (dir / ".stdout").string(), errPath = (dir / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program finds its input at the end at once, so a read from stdin cannot hang the test.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions are carried out in order and before the program is executed. Bare file names in
    // args therefore resolve in the temporary folder, and so would a relative SORVANTA_PROGRAM.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::vector<std::string> argv = {SORVANTA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn wants a null-terminated array of char pointers. They point into the strings of
    // argv, which must not be changed or resized from here until the spawn.
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    Result result;
    // posix_spawn returns the error number instead of setting errno, which is why strerror is
    // given the return value below.
    const int spawned = posix_spawn(&child, SORVANTA_PROGRAM, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without a child there is nothing to wait for. The failure is recorded here, and the returned
    // status of -1 fails the caller's own checks too.
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << SORVANTA_PROGRAM << ": " << std::strerror(spawned);
      return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status is passed on as it is, and a death by signal becomes 128 plus its number, as
    // shells do: signal 11 gives 139. A crash can so never look like an expected 0, 1 or 2.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readText(outPath);
    result.err = readText(errPath);
    // The capture files must be gone before a test lists the folder, or
    // BadInputFailsAndLeavesOutUntouched would count them as files left behind.
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
  }

  // Runs and expects success; the report or listing on stdout as JSON.
  Json runJson(const std::vector<std::string>& args) const {
    // The checks are EXPECTs because googletest's ASSERT macros need a function that returns void.
    // The test goes on after a failure here, with whatever is returned.
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Json::accept(r.out)) << r.out;
    // accept() tests the text without throwing. Output that is not JSON has already been recorded
    // as a failure, and the empty object keeps parse() from ending the test with an exception.
    return Json::accept(r.out) ? Json::parse(r.out) : Json::object();
  }

  // The parameters a state file sets, by name, through "state show --json".
  std::map<std::string, float> stateValues(const std::string& state) const {
    std::map<std::string, float> values;
    const Json shown = runJson({"state", "show", state, "--json"});
    // A listing without "parameters" gives an empty map, and at() on a missing name then throws
    // and fails the test. The values are narrowed to float so that they compare exactly with float
    // literals.
    for (const Json& p : shown.value("parameters", Json::array())) values[p["name"]] = p["value"].get<float>();
    return values;
  }

  const oru::test::TempFolder dir{"sorvanta-host"};
};

// Info ---------------------------------------------------------------------------------------------------

struct ParameterRow {
  // One expected parameter. The row has no id field because its index in kParameterTable is the
  // id.
  const char* name;
  // Kept as float, the type the reported numbers are narrowed to: 0.1f and 3.2f would not equal
  // the doubles 0.1 and 3.2.
  float min, max, def;
  unsigned unit;
  bool readOnly;
  // The texts for a stepped parameter, where the index is the value: "Ice" is the second text of
  // COLOR and stands for 1. Empty for a parameter shown as a number.
  std::vector<std::string> valueStrings;
};

const std::vector<std::string> kOffOn = {"Off", "On"};
// The order matters, since the index is the id: "--set 1=4" sets RATIO. The eleven read-only rows
// are the meters, which are also the eleven names looked for in a --meters line.
const ParameterRow kParameterTable[] = {
    {"THRESHOLD", -48, 0, -20, 13, false, {}},    {"RATIO", 1, 20, 2, 25, false, {}},
    {"ATTACK", 0.1f, 100, 10, 24, false, {}},     {"RELEASE", 10, 2000, 120, 24, false, {}},
    {"KNEE", 0, 24, 8, 13, false, {}},            {"SC HPF", 20, 500, 60, 8, false, {}},
    {"OUTPUT", -12, 12, 0, 13, false, {}},        {"MIX", 0, 100, 100, 3, false, {}},
    {"AUTO RELEASE", 0, 1, 1, 1, false, kOffOn},  {"LOOK-AHEAD", 0, 1, 0, 1, false, kOffOn},
    {"STEREO LINK", 0, 1, 1, 1, false, kOffOn},   {"MID / SIDE", 0, 1, 0, 1, false, kOffOn},
    {"AUTO GAIN", 0, 1, 0, 1, false, kOffOn},     {"IN L", -60, 6, -60, 13, true, {}},
    {"IN R", -60, 6, -60, 13, true, {}},          {"GAIN REDUCTION", -40, 0, 0, 13, true, {}},
    {"OUT PEAK", -60, 6, -60, 13, true, {}},      {"OUT RMS", -60, 6, -60, 13, true, {}},
    {"OUT LUFS", -60, 6, -60, 0, true, {}},       {"OVER L", 0, 1, 0, 0, true, {}},
    {"OVER R", 0, 1, 0, 0, true, {}},             {"AUTO MAKEUP", -40, 40, 0, 13, true, {}},
    {"DETECTOR LEVEL", -60, 0, -60, 13, true, {}}, {"MATCH GAIN", -12, 12, 0, 13, true, {}},
    {"PEAK CREST", -3, 12, 3.2f, 13, false, {}},  {"RELEASE PEAK", 10, 2000, 83, 24, false, {}},
    {"DELTA", 0, 1, 0, 1, false, kOffOn},         {"COLOR", 0, 3, 1, 1, false, {"Amber", "Ice", "Green", "Red"}},
    {"LEARN", 0, 1, 0, 1, false, kOffOn},         {"LEARN HIT", 0, 100000, 0, 0, false, {}},
};
// The index is the preset's number, so "--preset 2" means Mix Bus Glue, and 7 is the first number
// past the end, which the bad input test expects to be refused.
const std::vector<std::string> kPresetNames = {"Default",          "Master Gentle",   "Mix Bus Glue",  "Transparent Peak",
                                               "Vocal Leveler",    "Wide Master M/S", "Parallel Clean"};

// Bits of a parameter's reported flags. The literals are unsigned because bit 31 does not fit in a
// positive int.
constexpr unsigned kReadable = 1u << 30, kWritable = 1u << 31, kMeterReadOnly = 1u << 15, kGlobalMeta = 1u << 28;

// Compares the listing with the table in both content and order. Without --rate the latency is
// expected at 48 kHz: 144 / 48000 = 0.003 s.
TEST_F(HostProgramTest, InfoJsonMatchesTheParameterTable) {
  const Json info = runJson({"info", "--json"});
  const Json& component = info["component"];
  EXPECT_EQ(component["type"], "aufx");
  EXPECT_EQ(component["version"], "2.7.2");
  EXPECT_NE(component["name"].get<std::string>().find("SORVANTA"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(component["bundle"].get<std::string>()));
  EXPECT_DOUBLE_EQ(info["latency_seconds"].get<double>(), kLatencyFrames / kRate);
  EXPECT_EQ(info["tail_seconds"].get<double>(), 0.0);
  // Mono to mono and stereo to stereo, with no other pairing. The refusal of three-channel files
  // in the render and bench tests goes with this.
  EXPECT_EQ(info["channel_configs"], Json::parse("[[1, 1], [2, 2]]"));

  const Json& parameters = info["parameters"];
  // An ASSERT, because the loop runs over the reported parameters and indexes the table with the
  // same id. A longer report would read past the table's end.
  ASSERT_EQ(parameters.size(), std::size(kParameterTable));
  for (std::size_t id = 0; id < parameters.size(); ++id) {
    const ParameterRow& row = kParameterTable[id];
    const Json& p = parameters[id];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(p["id"], id);
    EXPECT_EQ(p["name"], row.name);
    EXPECT_EQ(p["min"].get<float>(), row.min);
    EXPECT_EQ(p["max"].get<float>(), row.max);
    EXPECT_EQ(p["default"].get<float>(), row.def);
    EXPECT_EQ(p["unit"], row.unit);
    EXPECT_EQ(p["read_only"], row.readOnly);
    EXPECT_EQ(p["value_strings"].get<std::vector<std::string>>(), row.valueStrings);
    const auto flags = p["flags"].get<unsigned>();
    // Each parameter must be readable. The next two checks tie the other bits to the table:
    // writable exactly when not read-only, and the meter bit exactly when read-only.
    EXPECT_NE(flags & kReadable, 0u);
    EXPECT_EQ((flags & kWritable) != 0, !row.readOnly);
    EXPECT_EQ((flags & kMeterReadOnly) != 0, row.readOnly);
    // AUTO GAIN alone carries this flag, which marks a parameter whose change can affect others.
    // Here it holds OUTPUT at 0 while it is on, as OutOfRangeValuesAreClampedWithAWarning shows.
    EXPECT_EQ((flags & kGlobalMeta) != 0, std::string(row.name) == "AUTO GAIN");
  }

  ASSERT_EQ(info["presets"].size(), kPresetNames.size());
  for (std::size_t k = 0; k < kPresetNames.size(); ++k) {
    EXPECT_EQ(info["presets"][k]["number"], k);
    EXPECT_EQ(info["presets"][k]["name"], kPresetNames[k]);
  }
}

// 3 ms is 132.3 frames at 44100 Hz, so the expected latency is 132 / 44100 and not 0.003 s. At
// 96000 Hz it is exactly 288 frames. The two calls also cover both ways to write an option's
// value, as the next argument and after "=".
TEST_F(HostProgramTest, InfoReportsTheLatencyAtTheAskedRate) {
  // 3 ms rounded to whole frames of the rate.
  EXPECT_DOUBLE_EQ(runJson({"info", "--json", "--rate", "44100"})["latency_seconds"].get<double>(), 132 / 44100.0);
  EXPECT_DOUBLE_EQ(runJson({"info", "--json", "--rate=96000"})["latency_seconds"].get<double>(), 288 / 96000.0);
  const Result text = run({"info"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("MID / SIDE"), std::string::npos);
  EXPECT_NE(text.out.find("Parallel Clean"), std::string::npos);
}

TEST_F(HostProgramTest, PresetsListsTheFactoryPresets) {
  const Json listed = runJson({"presets", "--json"});
  ASSERT_EQ(listed["presets"].size(), kPresetNames.size());
  for (std::size_t k = 0; k < kPresetNames.size(); ++k) EXPECT_EQ(listed["presets"][k]["name"], kPresetNames[k]);
  const Result text = run({"presets"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("2  Mix Bus Glue"), std::string::npos) << text.out;
}

TEST_F(HostProgramTest, HelpTextsAndUsageErrors) {
  // Help that was asked for is a result: it goes to stdout with status 0 and leaves stderr empty.
  // The usage errors further down are the mirror image, with status 2, an empty stdout and the
  // message on stderr.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"help"}, {"render", "--help"}, {"info", "-h"}, {"presets", "--help"}, {"state", "--help"},
           {"bench", "--help"}, {"help", "bench"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_TRUE(r.out.starts_with("usage: sorvanta")) << r.out;
    EXPECT_TRUE(r.err.empty());
  }
  EXPECT_NE(run({"render", "--help"}).out.find("--no-compensate"), std::string::npos);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"info", "--bogus"}, {"info", "--rate", "fast"}, {"info", "--rate", "1000"},
           {"render"}, {"state"}, {"state", "list", "x"}, {"--component"}}) {
    const Result r = run(args);
    // The first case has no arguments at all, so args[0] must not be read for it.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.starts_with("sorvanta: ")) << r.err;
    // One newline means the message is exactly one line, without a usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Rendering ----------------------------------------------------------------------------------------------

// Below the threshold with default settings the compressor passes the signal bit for bit, so alignment
// shows exactly: delayed by the latency when asked not to compensate, in place otherwise.
TEST_F(HostProgramTest, OutputIsAlignedWithTheInput) {
  for (std::size_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    // The peak of -40 dB lies well under the default THRESHOLD of -20 dB.
    const Channels in = sine(channels, 0.5, -40);
    writeSound(file("quiet.wav"), in, static_cast<int>(kRate));

    ASSERT_EQ(run({"render", "quiet.wav", "aligned.wav", "--quiet"}).status, 0);
    const Channels aligned = readSound(file("aligned.wav"));
    ASSERT_EQ(aligned.size(), channels);
    // Compares the length along with the samples: the latency must be taken off the front and the
    // end filled from the flushed tail, or the 144 frames would show as a shift or a shorter file.
    EXPECT_EQ(aligned, in);

    ASSERT_EQ(run({"render", "quiet.wav", "raw.wav", "--no-compensate", "--quiet"}).status, 0);
    const Channels raw = readSound(file("raw.wav"));
    ASSERT_EQ(raw.size(), channels);
    for (std::size_t c = 0; c < channels; ++c) {
      // The file keeps the input's length even uncompensated, so the last 144 frames of the signal
      // fall off its end.
      ASSERT_EQ(raw[c].size(), in[c].size());
      // The expected audio is 144 frames of silence followed by the first 23856 of the 24000 input
      // frames.
      std::vector<float> delayed(kLatencyFrames, 0.0f);
      delayed.insert(delayed.end(), in[c].begin(), in[c].end() - kLatencyFrames);
      EXPECT_EQ(raw[c], delayed);
    }
  }
}

TEST_F(HostProgramTest, BlockSizeDoesNotChangeTheAudio) {
  writeSound(file("bursts.wav"), bursts(0.6), static_cast<int>(kRate));
  const Json report = runJson({"render", "bursts.wav", "b512.wav", "--json"});
  // Gain reduction is reported as negative dB. This and the next check make sure the compressor
  // was active, since an idle one would give equal files at any block size and prove nothing.
  EXPECT_LT(report["gain_reduction_max_db"].get<double>(), -3.0);  // the compressor did work
  EXPECT_GT(report["compressing_share"].get<double>(), 0.1);
  const Channels reference = readSound(file("b512.wav"));
  // With the 144 flushed frames there are 28944 to process, which neither 64 nor 4096 divides, so
  // these runs end on a partial block as well.
  for (const char* block : {"1", "64", "4096"}) {
    SCOPED_TRACE(block);
    ASSERT_EQ(run({"render", "bursts.wav", "b.wav", "--block", block, "--quiet"}).status, 0);
    EXPECT_EQ(readSound(file("b.wav")), reference);
  }
}

TEST_F(HostProgramTest, PresetIsChosenByNameOrNumber) {
  writeSound(file("bursts.wav"), bursts(0.3), static_cast<int>(kRate));
  std::vector<Channels> outputs;
  for (const char* preset : {"Mix Bus Glue", "mix bus GLUE", "2"}) {
    SCOPED_TRACE(preset);
    const Json report = runJson({"render", "bursts.wav", "out.wav", "--preset", preset, "--json", "--save-state",
                                 "glue.aupreset"});
    // The report gives the preset's listed name however it was asked for, by other capitals or by
    // number.
    EXPECT_EQ(report["preset"], "Mix Bus Glue");
    const std::map<std::string, float> values = stateValues("glue.aupreset");
    // The three values differ from the defaults of 120, 8 and 60, so they show that the preset
    // reached the parameters and not just the report.
    EXPECT_EQ(values.at("RELEASE"), 150.0f);
    EXPECT_EQ(values.at("KNEE"), 6.0f);
    EXPECT_EQ(values.at("SC HPF"), 90.0f);
    // Each round overwrites out.wav, so its audio has to be read before the next one starts.
    outputs.push_back(readSound(file("out.wav")));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
  // Another preset sounds different.
  ASSERT_EQ(run({"render", "bursts.wav", "out.wav", "--preset", "Transparent Peak", "--quiet"}).status, 0);
  // Equal outputs above would also come from a program that ignored --preset, and this rules that
  // out.
  EXPECT_NE(readSound(file("out.wav")), outputs[0]);
}

TEST_F(HostProgramTest, SetTakesNamesIdsAndValueStringsInOrder) {
  writeSound(file("in.wav"), sine(2, 0.1, -20), static_cast<int>(kRate));
  // Covers the ways to write a setting: a name in any case, an id (1 is RATIO), a name with
  // spaces, a text in place of the number, and "--set=" joined to its argument, where a second "="
  // separates name and value.
  const Result r = run({"render", "in.wav", "out.wav", "--quiet", "--preset", "Parallel Clean", "--set", "threshold=-30.5",
                        "--set", "1=4", "--set", "MID / SIDE=on", "--set=color=Ice", "--set", "mix=75", "--set", "MIX=80",
                        "--save-state", "set.aupreset"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const std::map<std::string, float> values = stateValues("set.aupreset");
  EXPECT_EQ(values.at("THRESHOLD"), -30.5f);
  EXPECT_EQ(values.at("RATIO"), 4.0f);
  EXPECT_EQ(values.at("MID / SIDE"), 1.0f);
  EXPECT_EQ(values.at("COLOR"), 1.0f);
  EXPECT_EQ(values.at("MIX"), 80.0f);     // the later setting wins
  EXPECT_EQ(values.at("ATTACK"), 3.0f);   // from the preset, applied first
}

// A value that cannot be taken as given is not an error: the render ends with status 0 and the
// saved state holds what was really used. OUTPUT=3 lies within its range of -12 to 12, yet is
// warned about because the AUTO GAIN=On set before it keeps OUTPUT at 0.
TEST_F(HostProgramTest, OutOfRangeValuesAreClampedWithAWarning) {
  writeSound(file("in.wav"), sine(1, 0.1, -20), static_cast<int>(kRate));
  const Result r = run({"render", "in.wav", "out.wav", "--quiet", "--set", "RATIO=50", "--set", "AUTO GAIN=On",
                        "--set", "OUTPUT=3", "--save-state", "s.aupreset"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("RATIO=50"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("clamped to 20"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("OUTPUT=3"), std::string::npos) << r.err;  // held at 0 while AUTO GAIN is on
  const std::map<std::string, float> values = stateValues("s.aupreset");
  EXPECT_EQ(values.at("RATIO"), 20.0f);
  EXPECT_EQ(values.at("OUTPUT"), 0.0f);
}

TEST_F(HostProgramTest, SavedStateRestoresTheSameSound) {
  writeSound(file("bursts.wav"), bursts(0.3), static_cast<int>(kRate));
  ASSERT_EQ(run({"render", "bursts.wav", "first.wav", "--quiet", "--preset", "Vocal Leveler", "--set", "RELEASE=333",
                 "--set", "LOOK-AHEAD=On", "--save-state", "a.aupreset"})
                .status,
            0);
  // The restored state is a user preset that keeps the name it was saved with: the preset's, edited.
  const Json report = runJson({"render", "bursts.wav", "second.wav", "--json", "--state", "a.aupreset",
                               "--save-state", "b.aupreset"});
  EXPECT_EQ(report["preset"], "Vocal Leveler (edited)");
  EXPECT_EQ(readSound(file("second.wav")), readSound(file("first.wav")));
  // Saving a restored state must give the same values again, so nothing is lost or rounded on the
  // way through the file.
  EXPECT_EQ(stateValues("b.aupreset"), stateValues("a.aupreset"));
  // The 30 parameters less the 11 read-only meters: a state holds just the ones that can be set.
  EXPECT_EQ(stateValues("a.aupreset").size(), 19u);
  EXPECT_EQ(stateValues("a.aupreset").at("RELEASE"), 333.0f);

  const Result shown = run({"state", "show", "a.aupreset"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("\"Vocal Leveler (edited)\""), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("LOOK-AHEAD       On"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("RELEASE          333 ms"), std::string::npos) << shown.out;
}

TEST_F(HostProgramTest, MetersAndLearnBlockFiles) {
  writeSound(file("bursts.wav"), bursts(0.2), static_cast<int>(kRate));
  // 0.2 s at 48 kHz. In blocks of 1000, the input and the 144 flushed frames make 9744 frames and
  // so 10 lines, the last for a block of 744.
  const std::size_t frames = 9600;
  ASSERT_EQ(run({"render", "bursts.wav", "out.wav", "--quiet", "--block", "1000", "--set", "LEARN=On", "--meters",
                 "meters.jsonl", "--learn", "learn.bin"})
                .status,
            0);
  std::ifstream lines(file("meters.jsonl"));
  std::vector<Json> rows;
  for (std::string text; std::getline(lines, text);) {
    // Checked on the raw text, because Json keeps object keys sorted and the order in the line is
    // lost once it is parsed.
    EXPECT_TRUE(text.starts_with("{\"frame\":")) << text;
    rows.push_back(Json::parse(text));
  }
  // One line per render call over the input and the flushed tail.
  ASSERT_EQ(rows.size(), (frames + kLatencyFrames + 999) / 1000);
  // A line carries the number of frames done after its block, so the first says 1000 and the last
  // 9744. rows[3] describes the block that ends at frame 4000, still inside the burst.
  EXPECT_EQ(rows.front()["frame"], 1000);
  EXPECT_EQ(rows.back()["frame"], frames + kLatencyFrames);
  for (const char* meter : {"IN L", "IN R", "GAIN REDUCTION", "OUT PEAK", "OUT RMS", "OUT LUFS", "OVER L", "OVER R",
                            "DETECTOR LEVEL", "MATCH GAIN", "AUTO MAKEUP"}) {
    EXPECT_TRUE(rows[3].contains(meter)) << meter;
  }
  // The frame number and the eleven meters, with nothing else in the line.
  EXPECT_EQ(rows[3].size(), 12u);
  EXPECT_GT(rows[3]["IN L"].get<double>(), -10.0);  // a burst plays from frame 0 to 4800
  EXPECT_EQ(fs::file_size(file("learn.bin")), 32808u);
}

// The report's loudness is what libebur128 measures on the files themselves.
TEST_F(HostProgramTest, ReportLoudnessMatchesLibebur128OnTheFiles) {
  // The child runs in the temporary folder, so the clip is passed as a full path and not by its
  // bare name.
  const fs::path clip = fs::path(ORU_ASSETS_DIR) / "audio" / "hit_snare.wav";
  const Json report = runJson({"render", clip.string(), "out.wav", "--json", "--preset", "Transparent Peak"});
  for (const auto& [key, path] : {std::pair{"input", clip}, std::pair{"output", file("out.wav")}}) {
    SCOPED_TRACE(key);
    int rate = 0;
    const Channels audio = readSound(path, &rate);
    ASSERT_EQ(audio.size(), 2u);
    // Each measurement has to be asked for here: libebur128 returns an error for a query whose
    // mode was not set at the start. A new state per file keeps the input's audio out of the
    // output's figures.
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_NE(state, nullptr);
    std::vector<float> interleaved;
    // libebur128 takes the channels interleaved, left and right in turn, while readSound returns
    // them apart. The count passed with them is in frames, not samples.
    for (std::size_t i = 0; i < audio[0].size(); ++i) {
      interleaved.push_back(audio[0][i]);
      interleaved.push_back(audio[1][i]);
    }
    ebur128_add_frames_float(state, interleaved.data(), audio[0].size());
    double integrated = 0, range = 0, truePeak = 0, samplePeak = 0;
    ebur128_loudness_global(state, &integrated);
    ebur128_loudness_range(state, &range);
    // Peaks are measured per channel, and the report gives one figure for the file, so the louder
    // channel counts. They are linear here and turned into dB in the comparison: 0.5 is about
    // -6.02 dB.
    for (unsigned c = 0; c < 2; ++c) {
      double peak = 0;
      ebur128_true_peak(state, c, &peak);
      truePeak = std::max(truePeak, peak);
      ebur128_sample_peak(state, c, &peak);
      samplePeak = std::max(samplePeak, peak);
    }
    ebur128_destroy(&state);
    const Json& measured = report[key];
    EXPECT_NEAR(measured["integrated_lufs"].get<double>(), integrated, 1e-3);
    EXPECT_NEAR(measured["loudness_range_lu"].get<double>(), range, 1e-3);
    EXPECT_NEAR(measured["true_peak_dbtp"].get<double>(), 20 * std::log10(truePeak), 1e-3);
    EXPECT_NEAR(measured["sample_peak_dbfs"].get<double>(), 20 * std::log10(samplePeak), 1e-3);
  }
  // The file's own length, 3 s at 48 kHz, without the flushed latency frames.
  EXPECT_EQ(report["frames"], 144000);
  EXPECT_EQ(report["rate"], 48000.0);
  EXPECT_EQ(report["channels"], 2);
  EXPECT_DOUBLE_EQ(report["latency_seconds"].get<double>(), kLatencyFrames / kRate);
  // Reduction is negative, so the strongest one is the smaller number: a maximum of -6 dB lies
  // below a mean of -2 dB.
  EXPECT_LT(report["gain_reduction_max_db"].get<double>(), report["gain_reduction_mean_db"].get<double>());
  for (const char* t : {"total_seconds", "read_seconds", "render_seconds", "write_seconds", "report_seconds"}) {
    EXPECT_GE(report["timing"][t].get<double>(), 0.0) << t;
  }
}

// Benchmark ----------------------------------------------------------------------------------------------

TEST_F(HostProgramTest, BenchJsonDescribesTheFileAndTheTiming) {
  struct Case {
    std::size_t channels;
    int rate;
    std::vector<std::string> options;
    // The first case gives no --block and so pins the default of 512. The others expect the value
    // from their options.
    unsigned block, passes;  // expected in the report
  };
  const Case cases[] = {
      {2, 48000, {"--passes", "3"}, 512, 3},
      {1, 44100, {"--block", "64", "--passes=2", "--preset", "Wide Master M/S", "--set", "LOOK-AHEAD=On"}, 64, 2},
      {2, 96000, {"--block", "4096", "--passes", "1", "--set", "sc hpf=120"}, 4096, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + " Hz");
    writeSound(file("in.wav"), sine(c.channels, 0.25, -10, c.rate), c.rate);
    std::vector<std::string> args = {"bench", "in.wav", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Json bench = runJson(args);
    EXPECT_EQ(bench["file"], "in.wav");
    // The files last a quarter of a second, so the count is 12000, 11025 or 24000 for the three
    // rates.
    EXPECT_EQ(bench["frames"], static_cast<std::size_t>(c.rate / 4));
    EXPECT_EQ(bench["rate"], static_cast<double>(c.rate));
    EXPECT_EQ(bench["channels"], c.channels);
    EXPECT_EQ(bench["block"], c.block);
    EXPECT_EQ(bench["passes"], c.passes);
    const double median = bench["ns_per_frame_median"].get<double>();
    // Real time allows 1e9 / rate nanoseconds per frame, and the factor is that divided by the
    // time taken: 100 ns per frame at 48000 Hz would be about 208 times real time. With a single
    // pass the fastest and the median are the same pass, hence LE and not LT below.
    const double fastest = bench["ns_per_frame_min"].get<double>();
    EXPECT_GT(fastest, 0.0);
    EXPECT_LE(fastest, median);
    // The factor follows from the fastest pass and the rate.
    EXPECT_NEAR(bench["realtime_factor"].get<double>(), 1e9 / (fastest * c.rate),
                1e-9 * bench["realtime_factor"].get<double>());
  }

  // Uses the in.wav that the last case left in the folder.
  const Result text = run({"bench", "in.wav", "--passes", "1"});
  EXPECT_EQ(text.status, 0) << text.err;
  // The added newline lets the first line match like the others. A label must stand at the start
  // of a line and be followed by a space, so a mention elsewhere in a line does not count.
  const std::string lines = "\n" + text.out;
  for (const char* label :
       {"file", "rate", "channels", "frames", "block", "passes", "median", "min", "real-time factor"}) {
    EXPECT_NE(lines.find(std::string("\n") + label + " "), std::string::npos) << label << " in\n" << text.out;
  }
}

TEST_F(HostProgramTest, BenchRefusesBadArgumentsAndFiles) {
  writeSound(file("in.wav"), sine(2, 0.05, -20), static_cast<int>(kRate));
  writeSound(file("three.wav"), sine(3, 0.05, -20), static_cast<int>(kRate));
  // Two channels without a single sample: a valid file of zero frames.
  writeSound(file("empty.wav"), Channels(2), static_cast<int>(kRate));
  writeText(file("text.wav"), "this is not audio\n");
  struct Case {
    std::vector<std::string> args;  // after "bench"
    // 2 when the command line itself is wrong, 1 when the arguments are well formed but a file
    // they name is missing or cannot be used.
    int status;
    const char* named;  // in the error
  };
  const Case cases[] = {
      {{}, 2, "missing IN"},
      {{"in.wav", "more.wav"}, 2, "more.wav"},
      {{"in.wav", "--block", "0"}, 2, "--block"},
      {{"in.wav", "--block", "65537"}, 2, "--block"},
      {{"in.wav", "--passes", "0"}, 2, "--passes"},
      {{"in.wav", "--passes", "1001"}, 2, "--passes"},
      {{"in.wav", "--passes", "many"}, 2, "--passes"},
      {{"in.wav", "--passes"}, 2, "--passes"},
      {{"in.wav", "--set", "THRESHOLD"}, 2, "--set"},
      {{"in.wav", "--set", "LOUDNESS=3"}, 2, "--set"},
      {{"in.wav", "--preset", "Loud Master"}, 2, "--preset"},
      {{"in.wav", "--state", "s.aupreset"}, 1, "s.aupreset"},  // a state as render takes it, not there
      {{"missing.wav"}, 1, "missing.wav"},
      {{"text.wav"}, 1, "text.wav"},
      {{"three.wav"}, 1, "three.wav"},
      {{"empty.wav"}, 1, "empty.wav"},  // no frames: nothing to time
      {{"in.wav", "--component", "absent.component"}, 1, "absent.component"},
  };
  for (const Case& c : cases) {
    std::string shown = "bench";
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"bench"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Bad input ----------------------------------------------------------------------------------------------

// A saved state with the value element of one key (<integer>...</integer>, <data>...</data>) replaced.
std::string stateWith(const std::string& good, const std::string& key, const std::string& element) {
  // For "version" this finds the key element, then the next "<", which opens the value, then the
  // "</" and ">" that end it, and swaps that whole stretch for the new element. The value must not
  // contain other elements, since the first "</" is taken as its end.
  const std::string keyElement = "<key>" + key + "</key>";
  const std::size_t at = good.find(keyElement);
  // A failed search passes npos on through the steps that follow, so the single test of end below
  // covers them all.
  const std::size_t open = at == std::string::npos ? at : good.find('<', at + keyElement.size());
  const std::size_t close = open == std::string::npos ? open : good.find("</", open);
  const std::size_t end = close == std::string::npos ? close : good.find('>', close);
  // The caller gets the state unchanged along with a recorded failure, so a case built on a key
  // that is not there cannot pass unnoticed.
  if (end == std::string::npos) {
    ADD_FAILURE() << "no " << key << " in the saved state";
    return good;
  }
  return good.substr(0, open) + element + good.substr(end + 1);
}

TEST_F(HostProgramTest, BadInputFailsAndLeavesOutUntouched) {
  writeSound(file("in.wav"), sine(2, 0.1, -20), static_cast<int>(kRate));
  writeSound(file("three.wav"), sine(3, 0.1, -20), static_cast<int>(kRate));
  writeSound(file("slow.wav"), sine(1, 0.1, -20, 4000), 4000);
  writeText(file("text.wav"), "this is not audio\n");
  fs::copy_file(file("in.wav"), file("cut.wav"));
  // The header still announces the full length while half of the bytes are gone.
  fs::resize_file(file("cut.wav"), fs::file_size(file("in.wav")) / 2);
  // A correct state from the program itself is the base for the damaged ones, so each of those
  // differs from a valid file in one respect. It is rendered before the folder is listed, so
  // unused.wav and the state belong to the expected contents.
  ASSERT_EQ(run({"render", "in.wav", "unused.wav", "--quiet", "--save-state", "good.aupreset"}).status, 0);
  const std::string good = readText(file("good.aupreset"));
  writeText(file("malformed.aupreset"), good.substr(0, good.size() / 2));
  writeText(file("foreign.aupreset"), stateWith(good, "subtype", "<integer>1129270867</integer>"));  // 'Cmpr'
  writeText(file("version.aupreset"), stateWith(good, "version", "<integer>1</integer>"));
  // "XRUp" and one entry; "ORUp" and half an entry.
  writeText(file("magic.aupreset"), stateWith(good, "data", "<data>WFJVcAAAAAA/gAAA</data>"));
  writeText(file("short.aupreset"), stateWith(good, "data", "<data>T1JVcAAAAAA=</data>"));
  // An empty folder, used both as an input that is not a file and as a component that cannot be
  // loaded.
  fs::create_directory(file("fake.component"));
  // A second name for the same file. Comparing path texts cannot reveal that, so the same-file
  // check has to look at the files themselves.
  fs::create_hard_link(file("in.wav"), file("link.wav"));

  struct Case {
    std::vector<std::string> args;  // after "render"
    int status;
    const char* named;  // in the error
  };
  // The refused settings each break a different rule: LOUDNESS is no parameter, THRESHOLD has no
  // texts such as "On", "nan" is no usable number, IN L is read-only, and 99 lies past the last
  // id, 29.
  const Case cases[] = {
      {{"missing.wav", "out.wav"}, 1, "missing.wav"},
      {{"text.wav", "out.wav"}, 1, "text.wav"},
      {{"fake.component", "out.wav"}, 1, "fake.component"},
      {{"cut.wav", "out.wav"}, 1, "cut.wav"},
      {{"three.wav", "out.wav"}, 1, "three.wav"},
      {{"slow.wav", "out.wav"}, 1, "slow.wav"},
      {{"in.wav", "out.wav", "--set", "LOUDNESS=3"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "THRESHOLD=loud"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "THRESHOLD=On"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "THRESHOLD=nan"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "IN L=0"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "99=1"}, 2, "--set"},
      {{"in.wav", "out.wav", "--set", "THRESHOLD"}, 2, "--set"},
      {{"in.wav", "out.wav", "--preset", "Loud Master"}, 2, "--preset"},
      {{"in.wav", "out.wav", "--preset", "7"}, 2, "--preset"},
      {{"in.wav", "out.wav", "--state", "absent.aupreset"}, 1, "absent.aupreset"},
      {{"in.wav", "out.wav", "--state", "malformed.aupreset"}, 1, "malformed.aupreset"},
      {{"in.wav", "out.wav", "--state", "foreign.aupreset"}, 1, "foreign.aupreset"},
      {{"in.wav", "out.wav", "--state", "version.aupreset"}, 1, "version.aupreset"},
      {{"in.wav", "out.wav", "--state", "magic.aupreset"}, 1, "magic.aupreset"},
      {{"in.wav", "out.wav", "--state", "short.aupreset"}, 1, "short.aupreset"},
      {{"in.wav", "out.wav", "--state", "in.wav"}, 1, "in.wav"},
      {{"in.wav", "out.wav", "--block", "0"}, 2, "--block"},
      {{"in.wav", "out.wav", "--block", "65537"}, 2, "--block"},
      {{"in.wav", "out.wav", "--bits", "12"}, 2, "--bits"},
      {{"in.wav", "out.wav", "--frobnicate"}, 2, "--frobnicate"},
      {{"in.wav"}, 2, "OUT"},
      {{"in.wav", "out.wav", "--component", "fake.component"}, 1, "fake.component"},
      {{"in.wav", "out.wav", "--meters", "no/such/folder/m.jsonl"}, 1, "m.jsonl"},
  };
  writeText(file("out.wav"), "precious bytes");
  writeText(file("out.xyz"), "precious bytes");
  // Taken once the inputs are in place, out.wav and out.xyz among them. The same listing at the
  // end then shows that no failed run added or removed a file.
  const std::set<std::string> before = names(dir.path());
  for (const Case& c : cases) {
    std::string shown = "render";
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    // Written anew for each case, so one that damages out.wav does not make the following ones
    // fail too.
    writeText(file("out.wav"), "precious bytes");
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readText(file("out.wav")), "precious bytes");
  }

  // OUT naming IN, by its own name, another spelling or a hard link: refused, IN untouched.
  const std::string original = readText(file("in.wav"));
  for (const char* out : {"in.wav", "./in.wav", "link.wav"}) {
    const Result r = run({"render", "in.wav", out});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
  }
  EXPECT_EQ(readText(file("in.wav")), original);

  // An unknown output format is refused.
  EXPECT_EQ(run({"render", "in.wav", "out.xyz"}).status, 2);
  EXPECT_EQ(readText(file("out.xyz")), "precious bytes");
  // No temporary file is left behind, and nothing else appeared.
  EXPECT_EQ(names(dir.path()), before);
}

TEST_F(HostProgramTest, StateShowRefusesBadFiles) {
  writeSound(file("in.wav"), sine(1, 0.05, -20), static_cast<int>(kRate));
  ASSERT_EQ(run({"render", "in.wav", "out.wav", "--quiet", "--save-state", "good.aupreset"}).status, 0);
  const std::string good = readText(file("good.aupreset"));
  writeText(file("foreign.aupreset"), stateWith(good, "manufacturer", "<integer>1095647555</integer>"));  // 'ACMC'

  writeText(file("garbage.aupreset"), "<plist><dict><key>");
  // Four ways to fail: another manufacturer's state, XML that breaks off, a file that does not
  // exist and one that is no property list. Each must give status 1, name the file on stderr and
  // print nothing on stdout, so a partial listing cannot be taken for a result.
  for (const char* bad : {"foreign.aupreset", "garbage.aupreset", "none.aupreset", "in.wav"}) {
    const Result r = run({"state", "show", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
