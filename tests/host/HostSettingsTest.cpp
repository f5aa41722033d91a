// The sorvanta program's settings language, run as a child process: automation at times of the input
// (--at), values written as the program prints them, forgiving parameter names, the names of saved
// states, warnings for what a state cannot set, bench's account of what it timed, and --version; with
// every kind of bad input refused in one line, leaving the output as it was.
#include "ProgramChild.h"
#include "SoundFiles.h"
#include "TempFolder.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using host_test::readText;
using host_test::Result;
using host_test::writeText;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The frame numbers in the tests follow from this rate: a time of 0.1 s is frame 4800, and 0.01 s
// is frame 480. Changing it means recomputing them.
constexpr int kRate = 48000;
constexpr std::size_t kLatencyFrames = 144;  // 3 ms at 48 kHz

using host_test::Channels;
using host_test::readSound;
using host_test::writeSound;

// Loud noise bursts over a quiet tone, stereo: the compressor works all the time.
Channels bursts(double seconds) {
  // The product is cut down to whole frames: 0.25 s gives 12000 frames, 0.02 s gives 960.
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  Channels out(2, std::vector<float>(frames));
  // The seed is fixed, so repeated calls give the same noise and a difference between two renders
  // comes from their settings, not from their input.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      // Left is 220 Hz and right 330 Hz, so the channels are not copies of each other. The tone
      // also keeps the gaps between bursts from being silent, where a change of gain could not
      // show in the output.
      out[c][i] = static_cast<float>(0.03 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * i / kRate));
      if ((i / 2400) % 3 == 0) out[c][i] += noise(random);  // 50 ms on, 100 ms off
    }
  }
  return out;
}

// The first frame at which two renders differ in any channel; their length when they agree.
std::size_t firstDifference(const Channels& a, const Channels& b) {
  // Starts from the length of the first channel, the answer when nothing differs, and takes the
  // smallest mismatch found in any channel pair. Without channels in a the answer is 0.
  std::size_t first = a.empty() ? 0 : a[0].size();
  for (std::size_t c = 0; c < a.size() && c < b.size(); ++c) {
    // The form with four iterators stops at the shorter channel. If b is shorter and agrees so
    // far, the result is b's length; extra frames in b do not count as a difference.
    const auto [at, other] = std::mismatch(a[c].begin(), a[c].end(), b[c].begin(), b[c].end());
    first = std::min(first, static_cast<std::size_t>(at - a[c].begin()));
  }
  return first;
}

// Turns three bytes at a time into four digits of six bits. The bytes O, R, U are 0x4F5255, which
// splits into 19, 53, 9, 21 and gives "T1JV". An empty input gives an empty text.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero here, so the last group is read without leaving the vector;
    // the digits that would stand for them become '=' below.
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kDigits[n >> 18 & 63];
    text += kDigits[n >> 12 & 63];
    // With one byte left over, both last digits are '='; with two, just the last one. A blob of
    // nine entries has 4 + 9 x 8 = 76 bytes, leaves one over and so ends in "==".
    text += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return text;
}

// A parameter blob: "ORUp", then big-endian (ID, float bits) pairs.
std::vector<std::uint8_t> blob(const std::vector<std::pair<std::uint32_t, float>>& entries) {
  // The entries are written in the order given and repeats are kept, which lets a test store the
  // same ID twice. The pair {1, 50.0f} becomes 00 00 00 01 42 48 00 00.
  std::vector<std::uint8_t> bytes = {'O', 'R', 'U', 'p'};
  for (const auto& [id, value] : entries) {
    // The float goes out as its bit pattern, not as a converted number, so even a NaN can be put
    // into a state.
    for (const std::uint32_t word : {id, std::bit_cast<std::uint32_t>(value)})
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return bytes;
}

// A saved state with its <data> element replaced.
std::string withData(const std::string& good, const std::vector<std::uint8_t>& data) {
  // The search starts at the key, so a data element that belongs to an earlier key is not taken.
  // If the key is missing, the inner find gives npos, and the outer one, starting there, finds
  // nothing either.
  const std::size_t open = good.find("<data>", good.find("<key>data</key>"));
  const std::size_t close = good.find("</data>", open);
  if (open == std::string::npos || close == std::string::npos) {
    // ADD_FAILURE marks the test as failed and goes on; the ASSERT macros would not compile here,
    // as they return without a value.
    ADD_FAILURE() << "no data in the saved state";
    return good;
  }
  // The tail starts at the old closing tag, so just the opening tag has to be written again.
  return good.substr(0, open) + "<data>" + base64(data) + good.substr(close);
}

// Counts line ends, not lines: a message without its final newline counts as 0, so the checks for
// one line also require that the line is finished.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// GoogleTest builds a new fixture object for each test, so no test sees another's files. The tests
// write their inputs through file() and hand the program the bare names. The helpers that read
// states go through runJson, which, like runClean, goes through run.
class HostSettingsTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return folder.path() / name; }

  // The one place where the fixture starts the program, so the runs share the same folder and the
  // same DISPLAY setting.
  Result run(const std::vector<std::string>& args) const {
    return host_test::runProgram(folder.path(), args, {"DISPLAY="});
  }
  // Runs and expects success without a word on stderr.
  Result runClean(const std::vector<std::string>& args) const {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  // Unlike runClean, this does not look at stderr, so warnings pass.
  Json runJson(const std::vector<std::string>& args) const {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Output that is not JSON becomes an empty object instead of an exception from parse; the
    // helpers below then fall back to "(none)" or to no values, and the test's own comparison
    // fails.
    return Json::accept(r.out) ? Json::parse(r.out) : Json::object();
  }
  // The name and the values a state file holds, through "state show --json".
  std::string stateName(const std::string& state) const {
    const Json shown = runJson({"state", "show", state, "--json"});
    // A missing name and a name of another type both give "(none)". The index operator is reached
    // just when the key exists, which it must on a const object.
    return shown.value("name", Json()).is_string() ? shown["name"].get<std::string>() : std::string("(none)");
  }
  std::map<std::string, float> stateValues(const std::string& state) const {
    std::map<std::string, float> values;
    // value() returns a copy, so the loop may run over it although the object from runJson is
    // already gone.
    for (const Json& p : runJson({"state", "show", state, "--json"}).value("parameters", Json::array())) {
      values[p["name"]] = p["value"].get<float>();
    }
    return values;
  }
  // Everything in the folder but the program's own output and user defaults.
  std::set<std::string> files() const { return host_test::filesMadeIn(folder.path()); }

  const oru::test::TempFolder folder{"sorvanta-settings"};
};

// Automation ---------------------------------------------------------------------------------------------

TEST_F(HostSettingsTest, AutomationGivesTheSameOutputForEveryBlockSize) {
  writeSound(file("bursts.wav"), bursts(0.5), kRate);
  // The events become frames 4800, 11256, 14400 and 19680, and two of these times carry several
  // events. 4800 is a multiple of 100 but not of 512 or 7, so with those block sizes the events
  // fall inside a block.
  const std::vector<std::string> automation = {"--at", "0.1:THRESHOLD=-40 dB", "--at", "0.1:RATIO=8:1",
                                               "--at", "0.1:OUTPUT=-1 dB",     "--at", "0.2345:OUTPUT=-6 dB",
                                               "--at", "0.3:LOOK-AHEAD=On",    "--at", "0.41:MIX=40%",
                                               "--at", "0.41:ATTACK=1 ms"};
  for (const bool compensate : {true, false}) {
    SCOPED_TRACE(compensate ? "compensated" : "--no-compensate");
    std::vector<std::string> common = {"--quiet"};
    if (!compensate) common.push_back("--no-compensate");
    std::vector<std::string> args = {"render", "bursts.wav", "plain.wav"};
    args.insert(args.end(), common.begin(), common.end());
    runClean(args);
    // Rendered without --at and without --block, as the baseline for finding where the automation
    // begins to act.
    const Channels plain = readSound(file("plain.wav"));

    // Declared inside the loop over the two modes, since compensated and uncompensated outputs are
    // shifted against each other and each mode needs its own reference.
    Channels reference;
    // 1 gives every frame a block of its own; 65536 is larger than the whole input of 24000
    // frames.
    for (const char* block : {"512", "1", "7", "100", "4800", "65536"}) {
      SCOPED_TRACE(std::string("--block ") + block);
      args = {"render", "bursts.wav", "automated.wav", "--block", block};
      args.insert(args.end(), common.begin(), common.end());
      args.insert(args.end(), automation.begin(), automation.end());
      runClean(args);
      const Channels automated = readSound(file("automated.wav"));
      if (reference.empty()) {
        reference = automated;
        // The first events are at input frame 4800, OUTPUT acting at once; without compensation the
        // output carries that frame 144 frames later.
        EXPECT_EQ(firstDifference(automated, plain), 4800 + (compensate ? 0 : kLatencyFrames));
      } else {
        // The samples are compared for exact equality, with no tolerance. This also carries the
        // check of the first frame, made once on the reference, over to the other block sizes.
        EXPECT_EQ(automated, reference);
      }
    }
  }
}

// Each kind of event acts exactly from the output frame that carries its input frame on.
TEST_F(HostSettingsTest, AnEventActsFromItsFrameOn) {
  writeSound(file("bursts.wav"), bursts(0.3), kRate);
  runClean({"render", "bursts.wav", "plain.wav", "--quiet", "--block", "256"});
  const Channels plain = readSound(file("plain.wav"));
  struct Case {
    const char* at;
    std::size_t frame;  // round(seconds x 48000)
  };
  // None of the frames after 0 is a multiple of the block size 256: 2400 is 9 blocks and 96
  // frames. 0.0123457 x 48000 is 592.59, which tells rounding (593) from cutting off (592).
  for (const Case& c : {Case{"0.05:OUTPUT=+3 dB", 2400}, Case{"0.0123457:MIX=0%", 593}, Case{"0.2:DELTA=On", 9600},
                        Case{"0:OUTPUT=-1", 0}}) {
    SCOPED_TRACE(c.at);
    runClean({"render", "bursts.wav", "out.wav", "--quiet", "--block", "256", "--at", c.at});
    // The equality works both ways: an event acting early gives a smaller frame, one acting late a
    // larger one.
    EXPECT_EQ(firstDifference(readSound(file("out.wav")), plain), c.frame);
  }
}

TEST_F(HostSettingsTest, TheStateEndsWithTheAutomation) {
  // The input has 4800 frames. The event at 0.099 s is frame 4752, past 4800 - 144 = 4656, where
  // the last 3 ms begin.
  writeSound(file("in.wav"), bursts(0.1), kRate);
  // The last event lies in the input's last 3 ms, which no compensated render call reaches.
  runClean({"render", "in.wav", "out.wav", "--quiet", "--no-compensate", "--preset", "Vocal Leveler", "--at",
            "0.099:RATIO=5", "--at", "0.01:RATIO=4", "--at", "0.01:KNEE=3", "--save-state", "s.aupreset"});
  const std::map<std::string, float> values = stateValues("s.aupreset");
  EXPECT_EQ(values.at("RATIO"), 5.0f);  // in time order, not command-line order
  EXPECT_EQ(values.at("KNEE"), 3.0f);
  // Automation counts as an edit, just as --set does, although the preset itself was chosen by
  // name.
  EXPECT_EQ(stateName("s.aupreset"), "Vocal Leveler (edited)");
}

TEST_F(HostSettingsTest, BadAutomationAndNamesAreUsageErrors) {
  writeSound(file("in.wav"), bursts(0.25), kRate);  // 12000 frames
  struct Case {
    std::vector<std::string> args;  // after "render in.wav out.wav"
    const char* named;              // in the error
  };
  // The text beside each case is a fragment that must appear in the error, so the user learns
  // which argument was refused. The input's last valid frame is 11999.
  const Case cases[] = {
      {{"--at", "-0.1:RATIO=4"}, "-0.1"},
      {{"--at", "soon:RATIO=4"}, "soon"},
      {{"--at", ":RATIO=4"}, "SECONDS:NAME=VALUE"},
      {{"--at", "0.1"}, "SECONDS:NAME=VALUE"},
      {{"--at", "0.1:RATIO"}, "SECONDS:NAME=VALUE"},
      {{"--at", "0.1:=4"}, "SECONDS:NAME=VALUE"},
      {{"--at", "nan:RATIO=4"}, "nan"},
      {{"--at", "1e999:RATIO=4"}, "1e999"},
      {{"--at", "0.25:RATIO=4"}, "not within IN"},     // frame 12000 of 12000
      {{"--at", "0.2499999:RATIO=4"}, "not within IN"},  // rounds to 12000
      {{"--at", "7:RATIO=4"}, "not within IN"},
      {{"--at", "0.1:REL=3"}, "did you mean RELEASE, RELEASE PEAK, AUTO RELEASE?"},
      {{"--at", "0.1:THRESHOLD=10 ms"}, "THRESHOLD is in dB, not ms"},
      {{"--at", "0.1:IN L=0"}, "read-only"},
      {{"--at", "0.1:RATIO=fast"}, "RATIO"},
      {{"--at"}, "--at"},
      {{"--name", "Nameless"}, "--save-state"},
      {{"--name=", "--save-state", "s.aupreset"}, "--name"},
  };
  // Stands for a file the user already has under the output's name. A run that opened its output
  // before checking the arguments would destroy it.
  writeText(file("out.wav"), "precious bytes");
  // Taken after both files are written, so a leftover output, or a state saved by a refused run,
  // shows up in the comparison after the loop.
  const std::set<std::string> before = files();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "in.wav", "out.wav", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const Result r = run(args);
    // Status 2 marks a usage error throughout these tests; a successful run gives 0.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    EXPECT_EQ(readText(file("out.wav")), "precious bytes");
  }
  EXPECT_EQ(files(), before);

  // Where render's settings go, --at goes, with its time checked against that command's input.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"bench", "in.wav", "--at", "0.3:RATIO=4"},
           {"bench", "in.wav", "--at", "0.1:REL=3"},
           {"snapshot", "out.png", "in.wav", "--at", "0.3:RATIO=4"},
           {"snapshot", "out.png", "in.wav", "--at", "-1:RATIO=4"}}) {
    // The command and its last argument are enough to tell these cases apart in a failure message.
    SCOPED_TRACE(args[0] + " " + args.back());
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Compared again because a refused snapshot must not leave its out.png behind either.
  EXPECT_EQ(files(), before);
}

TEST_F(HostSettingsTest, AutomationOutsideTheRangeIsClampedWithAWarning) {
  writeSound(file("in.wav"), bursts(0.1), kRate);
  // Uses run and not runClean, because here a warning on stderr is expected along with status 0.
  const Result r = run({"render", "in.wav", "out.wav", "--quiet", "--at", "0.05:RATIO=50", "--save-state", "s.aupreset"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lineCount(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("--at 0.05:RATIO=50: outside 1 to 20, clamped to 20:1"), std::string::npos) << r.err;
  // The saved state holds the clamped value, not the 50 that was asked for.
  EXPECT_EQ(stateValues("s.aupreset").at("RATIO"), 20.0f);
  // The picture is taken after the automation, too.
  const Result picture = run({"snapshot", "panel.png", "in.wav", "--at", "0.05:COLOR=Red"});
  // This checks that the run succeeds and makes a picture, not what the picture shows.
  EXPECT_EQ(picture.status, 0) << picture.err;
  EXPECT_TRUE(fs::exists(file("panel.png")));
}

// Values and names ---------------------------------------------------------------------------------------

TEST_F(HostSettingsTest, ValuesAreReadAsTheProgramPrintsThem) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  struct Case {
    const char* setting;
    const char* name;  // as the state names it
    float value;
  };
  // The cases vary upper and lower case, spaces around numbers and units, and the separators in
  // names. "1=3:1" gives RATIO by its ID. The values can all be held exactly in a float, so they
  // can be compared with ==.
  const Case cases[] = {
      {"THRESHOLD=-18 dB", "THRESHOLD", -18},    {"threshold=-18.5dB", "THRESHOLD", -18.5f},
      {"PEAK CREST=+4 DB", "PEAK CREST", 4},     {"RATIO=4:1", "RATIO", 4},
      {"ratio= 2.5 :1 ", "RATIO", 2.5f},         {"1=3:1", "RATIO", 3},
      {"MIX=50%", "MIX", 50},                    {"mix=12.5 %", "MIX", 12.5f},
      {"SC HPF=120 Hz", "SC HPF", 120},          {"sc_hpf=120hz", "SC HPF", 120},
      {"ATTACK=10 ms", "ATTACK", 10},            {"attack=0.5MS", "ATTACK", 0.5f},
      {"release-peak=200 ms", "RELEASE PEAK", 200}, {"LOOK-AHEAD=On", "LOOK-AHEAD", 1},
      {"look_ahead=ON", "LOOK-AHEAD", 1},        {"LookAhead=1", "LOOK-AHEAD", 1},
      {"Auto-Gain=on", "AUTO GAIN", 1},          {"midside=On", "MID / SIDE", 1},
      {"mid/side=on", "MID / SIDE", 1},          {"MID_SIDE=On", "MID / SIDE", 1},
      {"stereo link=off", "STEREO LINK", 0},     {"color=RED", "COLOR", 3},
      {"learn-hit=7", "LEARN HIT", 7},           {"AUTO RELEASE= Off ", "AUTO RELEASE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Each run starts from the defaults and overwrites the same state file, so an earlier case
    // does not carry over. runClean also makes sure that these spellings cause no warning.
    runClean({"render", "in.wav", "out.wav", "--quiet", "--set", c.setting, "--save-state", "s.aupreset"});
    EXPECT_EQ(stateValues("s.aupreset").at(c.name), c.value);
  }
}

// What "state show" prints for each parameter, fed back to --set, sets the same state.
TEST_F(HostSettingsTest, PrintedValuesReadBackAsTheSameState) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  runClean({"render", "in.wav", "out.wav", "--quiet", "--preset", "Wide Master M/S", "--set", "ATTACK=0.3",
            "--set", "MIX=37.5", "--set", "COLOR=Green", "--set", "PEAK CREST=-2.25", "--save-state", "a.aupreset"});
  const Result shown = runClean({"state", "show", "a.aupreset"});
  std::vector<std::string> args = {"render", "in.wav", "out.wav", "--quiet", "--save-state", "b.aupreset"};
  // The first line of the output is a heading, so the rows begin after it.
  std::size_t start = shown.out.find('\n') + 1;
  for (std::size_t end; (end = shown.out.find('\n', start)) != std::string::npos; start = end + 1) {
    // "  ID  NAME (16 columns) VALUE"
    const std::string row = shown.out.substr(start, end - start);
    // The name fills columns 7 to 22, column 23 separates, and the value runs from column 24 to
    // the end of the row.
    std::string name = row.substr(7, 16);
    // Removes just the padding at the end; the spaces inside "MID / SIDE" stay.
    name.erase(name.find_last_not_of(' ') + 1);
    args.insert(args.end(), {"--set", name + "=" + row.substr(24)});
  }
  // Six arguments from the start and a --set with its setting for each of the 19 writable
  // parameters. A changed table layout stops the test here, before a misread list is run.
  ASSERT_EQ(args.size(), 6u + 2 * 19);
  EXPECT_NE(std::find(args.begin(), args.end(), "MID / SIDE=On"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "SC HPF=60 Hz"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "RATIO=1.8:1"), args.end());
  runClean(args);
  // The floats must match exactly. ATTACK=0.3 has no exact binary form, so its printed text has to
  // lead back to the same float.
  EXPECT_EQ(stateValues("b.aupreset"), stateValues("a.aupreset"));
}

// Every parameter answers to its name without separators and with underscores, in either case: the loose
// form keeps them all apart.
TEST_F(HostSettingsTest, EveryParameterAnswersToItsLooseName) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  const Json info = runJson({"info", "--json"});
  // The second list is a copy of the first as it stands here, before any --set is added.
  std::vector<std::string> squeezed = {"render", "in.wav", "out.wav", "--quiet"}, underscored = squeezed;
  std::size_t writable = 0;
  for (const Json& p : info["parameters"]) {
    // Meters cannot be set, and one of them would make the whole run fail.
    if (p["read_only"].get<bool>()) continue;
    ++writable;
    std::string loose, snake;
    for (const char c : p["name"].get<std::string>()) {
      // "MID / SIDE" becomes "midside" here and "MID___SIDE" below, one underscore for each
      // character replaced. The cast is needed because tolower is undefined for negative char
      // values.
      if (c != ' ' && c != '-' && c != '/') loose += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      snake += c == ' ' || c == '-' ? '_' : c;
    }
    // to_string writes six decimals and no unit, so a default of -20 is passed as "-20.000000".
    const std::string value = std::to_string(p["default"].get<float>());
    squeezed.insert(squeezed.end(), {"--set", loose + "=" + value});
    underscored.insert(underscored.end(), {"--set", snake + "=" + value});
  }
  // A new writable parameter changes this count, and the 19 in the test above with it.
  EXPECT_EQ(writable, 19u);
  // All settings go into one run. It proves that the names are accepted, not which parameter each
  // one reached.
  runClean(squeezed);
  runClean(underscored);
}

TEST_F(HostSettingsTest, BadNamesAndValuesNameTheCandidates) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  struct Case {
    const char* setting;
    const char* message;  // the error after "sorvanta: --set SETTING: "
  };
  // Several cases differ in how far reading gets: an unknown name, a known name with a wrong unit,
  // and a unit that cannot be read at all. "1:4" is of the last kind, since RATIO's unit is the
  // text ":1".
  const Case cases[] = {
      {"REL=3", "unknown parameter 'REL': did you mean RELEASE, RELEASE PEAK, AUTO RELEASE?"},
      {"TRESHOLD=-3", "unknown parameter 'TRESHOLD': did you mean THRESHOLD?"},
      {"look=On", "unknown parameter 'look': did you mean LOOK-AHEAD?"},
      {"GAIN=3", "unknown parameter 'GAIN': did you mean AUTO GAIN?"},  // meters are not suggested
      {"LOUDNESS=3", "unknown parameter 'LOUDNESS' (see sorvanta info)"},
      {"99=1", "unknown parameter '99' (see sorvanta info)"},
      {"gain_reduction=-3", "GAIN REDUCTION is read-only"},
      {"THRESHOLD=10 ms", "THRESHOLD is in dB, not ms (expected a number, alone or in dB)"},
      {"MIX=50 Hz", "MIX is in %, not Hz (expected a number, alone or in %)"},
      {"LOOK-AHEAD=1 dB", "LOOK-AHEAD has no unit, not dB (expected a number, Off, On)"},
      {"RATIO=1:4", "cannot read \"1:4\" as a value of RATIO (expected a number, alone or in :1)"},
      {"THRESHOLD=-18 dBFS", "cannot read \"-18 dBFS\" as a value of THRESHOLD (expected a number, alone or in dB)"},
      {"COLOR=Blue", "cannot read \"Blue\" as a value of COLOR (expected a number, Amber, Ice, Green, Red)"},
  };
  writeText(file("out.wav"), "precious bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const Result r = run({"render", "in.wav", "out.wav", "--set", c.setting});
    EXPECT_EQ(r.status, 2);
    // All of stderr is compared, with the setting echoed as it was typed, so an extra line or a
    // changed word fails the test.
    EXPECT_EQ(r.err, std::string("sorvanta: --set ") + c.setting + ": " + c.message + "\n");
    EXPECT_EQ(readText(file("out.wav")), "precious bytes");
  }
}

// States -------------------------------------------------------------------------------------------------

TEST_F(HostSettingsTest, SavedStatesAreNamedAfterWhatTheyCameFrom) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  struct Case {
    std::vector<std::string> settings;
    const char* name;
  };
  // The mark depends on the resulting values, not on whether --set was given: RATIO=5 followed by
  // RATIO=3 ends at the preset's own value and keeps the plain name. A name from --name is taken
  // as it is, without a mark. The last case checks that quotes, angle brackets and letters outside
  // ASCII survive saving and showing.
  const Case cases[] = {
      {{}, "Default"},
      {{"--set", "THRESHOLD=-30"}, "Default (edited)"},
      {{"--preset", "Vocal Leveler"}, "Vocal Leveler"},
      {{"--preset", "Vocal Leveler", "--set", "RATIO=3:1"}, "Vocal Leveler"},  // the preset's own value
      {{"--preset", "Vocal Leveler", "--set", "RATIO=5"}, "Vocal Leveler (edited)"},
      {{"--preset", "Vocal Leveler", "--set", "RATIO=5", "--set", "RATIO=3"}, "Vocal Leveler"},
      {{"--preset", "Vocal Leveler", "--set", "COLOR=Red"}, "Vocal Leveler (edited)"},
      {{"--preset", "Vocal Leveler", "--at", "0.01:RATIO=5"}, "Vocal Leveler (edited)"},
      {{"--state", "edited.aupreset"}, "Vocal Leveler (edited)"},
      {{"--state", "edited.aupreset", "--set", "KNEE=1"}, "Vocal Leveler (edited)"},  // marked once
      {{"--state", "plain.aupreset", "--set", "KNEE=1"}, "Vocal Leveler (edited)"},
      {{"--preset", "Vocal Leveler", "--set", "RATIO=5", "--name", "My Vocal"}, "My Vocal"},
      {{"--name", "Käse / Brot \"2\" <&>"}, "Käse / Brot \"2\" <&>"},
  };
  // Both states must exist before the loop, because some cases load them with --state. One carries
  // the plain name, the other already has the mark.
  runClean({"render", "in.wav", "out.wav", "--quiet", "--preset", "Vocal Leveler", "--save-state", "plain.aupreset"});
  runClean({"render", "in.wav", "out.wav", "--quiet", "--preset", "Vocal Leveler", "--set", "RATIO=5",
            "--save-state", "edited.aupreset"});
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "in.wav", "out.wav", "--quiet", "--save-state", "s.aupreset"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    std::string shown;
    for (const std::string& arg : c.settings) shown += " " + arg;
    SCOPED_TRACE(shown);
    runClean(args);
    EXPECT_EQ(stateName("s.aupreset"), c.name);
  }
}

TEST_F(HostSettingsTest, AStateSaysWhatItCannotSet) {
  writeSound(file("in.wav"), bursts(0.02), kRate);
  runClean({"render", "in.wav", "out.wav", "--quiet", "--save-state", "good.aupreset"});
  // A real saved state serves as the frame, so the odd entries are the one thing that changes.
  const std::string good = readText(file("good.aupreset"));
  // RATIO above its range; an ID the component does not have; a meter; not a number; OUTPUT, which AUTO
  // GAIN holds at 0; KNEE twice, the first one overridden; ATTACK as saved.
  writeText(file("odd.aupreset"), withData(good, blob({{1, 50.0f}, {99, 1.0f}, {13, -3.0f}, {0, std::nanf("")},
                                                       {4, 2.0f}, {6, 3.0f}, {12, 1.0f}, {4, 5.0f}, {2, 7.0f}})));
  const std::string where = "sorvanta: warning: --state odd.aupreset: ";
  // A set, because the order of the warnings is not part of the test. AUTO GAIN, ATTACK and the
  // second KNEE entry are taken without a warning and so have no line here.
  const std::set<std::string> expected = {
      where + "RATIO=50: outside 1 to 20, clamped to 20:1",
      where + "parameter 99=1: no such parameter, ignored",
      where + "IN L=-3: read-only, ignored",
      where + "THRESHOLD=nan: not a finite value, ignored",
      where + "KNEE=2: set again by a later entry, ignored",
      where + "OUTPUT=3: the component holds OUTPUT at 0 dB",
  };
  // Both commands must give the same warnings. The values checked below come from the state that
  // render saves; bench saves none.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"render", "in.wav", "out.wav", "--quiet", "--state", "odd.aupreset", "--save-state", "s.aupreset"},
           {"bench", "in.wav", "--passes", "1", "--state", "odd.aupreset"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> lines;
    for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.insert(r.err.substr(start, end - start));
    }
    EXPECT_EQ(lines, expected) << r.err;
    // A warning printed twice would vanish in the set, so the lines are counted as well.
    EXPECT_EQ(lineCount(r.err), expected.size());
  }
  const std::map<std::string, float> values = stateValues("s.aupreset");
  EXPECT_EQ(values.at("RATIO"), 20.0f);
  EXPECT_EQ(values.at("KNEE"), 5.0f);
  EXPECT_EQ(values.at("ATTACK"), 7.0f);
  // The NaN entry is dropped, which leaves THRESHOLD at its default of -20.
  EXPECT_EQ(values.at("THRESHOLD"), -20.0f);  // left as it was
  // A state saved by the component itself restores without a word.
  runClean({"render", "in.wav", "out.wav", "--quiet", "--state", "s.aupreset"});
}

// Bench and version --------------------------------------------------------------------------------------

TEST_F(HostSettingsTest, BenchSaysWhatItTimed) {
  writeSound(file("in.wav"), bursts(0.05), kRate);
  runClean({"render", "in.wav", "out.wav", "--quiet", "--preset", "Vocal Leveler", "--save-state", "v.aupreset"});
  // Shared by the JSON run and the text run, so both reports describe the same settings.
  const std::vector<std::string> settings = {"--state", "v.aupreset", "--set", "RATIO=5", "--at", "0.01:MIX=50%",
                                             "--at", "0.02:LOOK-AHEAD=On"};

  std::vector<std::string> args = {"bench", "in.wav", "--passes", "2", "--json"};
  args.insert(args.end(), settings.begin(), settings.end());
  const Json bench = runJson(args);
  EXPECT_EQ(bench["preset"], "Vocal Leveler (edited)");
  // Exactly the parameters away from their defaults: the preset's and the --set.
  std::map<std::string, std::string> changed;
  for (const Json& p : bench["parameters"]) changed[p["name"]] = p["text"];
  // RATIO is 5:1 because --set comes on top of the state's 3:1. MIX and LOOK-AHEAD are missing
  // because just the automation changes them, and that is reported on its own.
  const std::map<std::string, std::string> expected = {
      {"THRESHOLD", "-24 dB"}, {"RATIO", "5:1"},     {"ATTACK", "5 ms"},        {"RELEASE", "180 ms"},
      {"KNEE", "10 dB"},       {"SC HPF", "100 Hz"}, {"STEREO LINK", "Off"}};
  EXPECT_EQ(changed, expected);
  // Must stop the test on failure: indexing past the end of a const JSON array is undefined.
  ASSERT_EQ(bench["automation"].size(), 2u);
  EXPECT_EQ(bench["automation"][0]["seconds"], 0.01);
  EXPECT_EQ(bench["automation"][0]["frame"], 480);
  EXPECT_EQ(bench["automation"][0]["name"], "MIX");
  EXPECT_EQ(bench["automation"][0]["text"], "50%");
  EXPECT_EQ(bench["automation"][1]["text"], "On");
  // Times differ from run to run, so the check asks for no more than a positive number.
  EXPECT_GT(bench["ns_per_frame_min"].get<double>(), 0.0);

  args = {"bench", "in.wav", "--passes", "1"};
  args.insert(args.end(), settings.begin(), settings.end());
  const Result text = runClean(args);
  // The line break before the word ties the match to the start of a line.
  const std::size_t timing = text.out.find("\nmedian ");
  ASSERT_NE(timing, std::string::npos) << text.out;
  // Labels are padded to 18 columns, and further entries of a list are indented by the same 18, so
  // these texts pin the layout too.
  for (const char* line : {"\npreset            Vocal Leveler (edited)\n", "\nparameters        THRESHOLD=-24 dB\n",
                           "\n                  RATIO=5:1\n", "\n                  STEREO LINK=Off\n",
                           "\nautomation        0.01:MIX=50%\n", "\n                  0.02:LOOK-AHEAD=On\n"}) {
    const std::size_t at = text.out.find(line);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << text.out;
    // A missing line gives npos, which is greater than any position, so this check fails along
    // with the one above.
    EXPECT_LT(at, timing) << line;  // the settings come before the timing
  }

  // The defaults alone.
  const Result plain = runClean({"bench", "in.wav", "--passes", "1"});
  EXPECT_NE(plain.out.find("\npreset            Default\nparameters        all at their defaults\n"), std::string::npos)
      << plain.out;
}

TEST_F(HostSettingsTest, VersionNamesTheProgramAndTheProduct) {
  const Json component = runJson({"info", "--json"})["component"];
  // Read from the component's own report, so a new version number needs no change here.
  const std::string version = component["version"];
  const Result r = runClean({"--version"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "sorvanta " + version + "\n");
  EXPECT_EQ(lineCount(r.out), 2u);
  // Searching from the line break means that the second line must begin with the component's name,
  // followed by the same version.
  EXPECT_NE(r.out.find("\n" + component["name"].get<std::string>() + " " + version), std::string::npos) << r.out;
  // Without a component to load, too.
  const Result alone = run({"--component", "absent.component", "--version"});
  EXPECT_EQ(alone.status, 0);
  // Equal output shows that neither name nor version depends on loading the component. stderr is
  // not checked in this run.
  EXPECT_EQ(alone.out, r.out);
}

}  // namespace
