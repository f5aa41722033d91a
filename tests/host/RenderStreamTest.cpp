// sorvanta render on files longer than the stretch it holds, run as a child process: the start of a long
// file renders as the same file cut short does, memory stays flat over ten minutes, and a file that ends
// early, a disk that fills up or a signal in the middle of the render leave every output as it was. The
// progress bar, on a terminal, follows the frames written.
#include "ProgramChild.h"
#include "SoundFiles.h"
#include "TempFolder.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host_test::Channels;
using host_test::Result;

constexpr int kRate = 48000;
constexpr std::size_t kLatencyFrames = 144;  // 3 ms at 48 kHz

// 0.7 s of loud noise bursts over a quieter tone, stereo: the compressor works on it throughout. The
// period is no multiple of any block or chunk, so the loop crosses them at ever other places.
Channels burstPeriod() {
  constexpr std::size_t kFrames = 33601;
  Channels out(2, std::vector<float>(kFrames));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
  for (std::size_t i = 0; i < kFrames; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      out[c][i] = static_cast<float>(0.03 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * i / kRate));
      if (i < kFrames / 3) out[c][i] += noise(random);
    }
  }
  return out;
}

// frames frames of the burst period over and over, written a period at a time (a long file is never
// held whole).
void writeLooped(const fs::path& path, std::size_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  static const Channels period = burstPeriod();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> interleaved(2 * period[0].size());
  for (std::size_t i = 0; i < period[0].size(); ++i)
    for (std::size_t c = 0; c < 2; ++c) interleaved[2 * i + c] = period[c][i];
  for (std::size_t done = 0; done < frames;) {
    const auto n = static_cast<sf_count_t>(std::min(period[0].size(), frames - done));
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), n), n);
    done += static_cast<std::size_t>(n);
  }
  sf_close(file);
}

class RenderStreamTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return folder / name; }
  Result run(const std::vector<std::string>& args) const { return host_test::runProgram(folder.path(), args); }

  // Ten minutes of 16-bit stereo, made once for the tests that need a render to last.
  static const fs::path& tenMinutes() {
    static const oru::test::TempFolder shared{"sorvanta-stream-long"};
    static const fs::path path = [] {
      const fs::path made = shared / "ten-minutes.wav";
      writeLooped(made, std::size_t{600} * kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      return made;
    }();
    return path;
  }

  const oru::test::TempFolder folder{"sorvanta-stream"};
};

// Rendering is causal: what comes out up to a frame depends on the input up to it. So the output of a
// long file, read and rendered a chunk at a time, starts with that of its first few seconds alone, as far
// as the short file's own tail (silence after its end) does not reach back.
TEST_F(RenderStreamTest, ALongFileStartsAsItsFirstSecondsRenderAlone) {
  constexpr std::size_t kLong = 20 * kRate, kShort = 150001;
  writeLooped(file("long.wav"), kLong);
  writeLooped(file("short.wav"), kShort);
  struct Case {
    std::vector<std::string> options;
    std::size_t alike;  // frames of the short output that must equal the long one's
  };
  const Case cases[] = {
      {{"--no-compensate"}, kShort},
      {{"--no-compensate", "--block", "7"}, kShort},
      {{}, kShort - kLatencyFrames},
      {{"--block", "65536", "--at", "2.5:THRESHOLD=-30", "--bits", "24"}, kShort - kLatencyFrames},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& option : c.options) shown += " " + option;
    SCOPED_TRACE(shown);
    std::vector<std::string> longArgs = {"render", "long.wav", "long-out.wav", "--quiet"};
    std::vector<std::string> shortArgs = {"render", "short.wav", "short-out.wav", "--quiet"};
    longArgs.insert(longArgs.end(), c.options.begin(), c.options.end());
    shortArgs.insert(shortArgs.end(), c.options.begin(), c.options.end());
    const Result longRun = run(longArgs);
    const Result shortRun = run(shortArgs);
    ASSERT_EQ(longRun.status, 0) << longRun.err;
    ASSERT_EQ(shortRun.status, 0) << shortRun.err;

    const Channels longOut = host_test::readSound(file("long-out.wav"));
    const Channels shortOut = host_test::readSound(file("short-out.wav"));
    ASSERT_EQ(longOut.size(), 2u);
    ASSERT_EQ(shortOut.size(), 2u);
    ASSERT_EQ(longOut[0].size(), kLong);
    ASSERT_EQ(shortOut[0].size(), kShort);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const std::vector<float> longStart(longOut[ch].begin(), longOut[ch].begin() + c.alike);
      const std::vector<float> shortStart(shortOut[ch].begin(), shortOut[ch].begin() + c.alike);
      EXPECT_TRUE(longStart == shortStart) << "channel " << ch;
    }
  }
}

// Held whole, these ten minutes would take 230 MB of floats; streamed, the program stays near its size at
// rest (about 25 MB).
TEST_F(RenderStreamTest, MemoryStaysFlatOverTenMinutes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep freed memory in quarantine";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers keep freed memory in quarantine";
#endif
#endif
  const Result r = run({"render", tenMinutes().string(), "out.wav", "--quiet", "--bits", "16", "--meters", "m.jsonl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(file("out.wav")), fs::file_size(tenMinutes()));
  EXPECT_LT(r.peakKilobytes, 80 * 1024);
}

// A file's frames or the disk's room can run out in the middle of a long render: the error is the one a
// short file gives, and OUT and the side files are as they were, with no temporary file left behind.
class FailedRenderTest : public RenderStreamTest {
 protected:
  void SetUp() override {
    host_test::writeText(file("out.wav"), "precious bytes");
    host_test::writeText(file("m.jsonl"), "precious lines");
  }

  void expectNothingChanged(const std::set<std::string>& before) const {
    EXPECT_EQ(host_test::readText(file("out.wav")), "precious bytes");
    EXPECT_EQ(host_test::readText(file("m.jsonl")), "precious lines");
    EXPECT_EQ(host_test::filesMadeIn(folder.path()), before);
  }
};

TEST_F(FailedRenderTest, AFileCutShortFailsWhereItEnds) {
  // FLAC: the header's count cannot be checked against the file's size, so the cut shows only when the
  // decoder reaches it, some seconds into the render.
  writeLooped(file("whole.flac"), 20 * kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string whole = host_test::readText(file("whole.flac"));
  host_test::writeText(file("cut.flac"), whole.substr(0, whole.size() / 2));
  fs::remove(file("whole.flac"));
  const std::set<std::string> before = host_test::filesMadeIn(folder.path());

  const Result r =
      run({"render", "cut.flac", "out.wav", "--quiet", "--meters", "m.jsonl", "--save-state", "s.aupreset"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("sorvanta: cut.flac: truncated (", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" of 960000 frames present"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  expectNothingChanged(before);
}

// The child may not make a file larger than limit bytes: a write beyond fails with EFBIG, as one on a full
// disk fails with ENOSPC. The limit and the ignored SIGXFSZ pass to the child when it starts.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) : oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved{};
  void (*oldHandler)(int);
};

TEST_F(FailedRenderTest, AFullDiskFailsTheFileThatCannotGrow) {
  writeLooped(file("in.wav"), 20 * kRate);  // 7.7 MB of float
  const std::set<std::string> before = host_test::filesMadeIn(folder.path());
  struct Case {
    std::vector<std::string> args;  // after "render in.wav"
    const char* error;              // how stderr starts
  };
  const Case cases[] = {
      {{"out.wav", "--meters", "m.jsonl"}, "sorvanta: out.wav: cannot write: "},
      // A meter line per frame outgrows the small Ogg file.
      {{"out.ogg", "--meters", "m.jsonl", "--block", "1"}, "sorvanta: m.jsonl: cannot write ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"render", "in.wav", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::optional<host_test::ProgramChild> child;
    {
      const FileSizeLimit limit(2 << 20);
      child.emplace(folder.path(), args);
    }
    const std::optional<Result> r = child->wait(60);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->err.rfind(c.error, 0), 0u) << r->err;
    EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << r->err;
    expectNothingChanged(before);
  }
}

// SIGINT or SIGTERM while a long render writes its output: the temporary files go, OUT stays as it was,
// and the status is the one a shell gives a command the signal ended.
TEST_F(FailedRenderTest, ASignalStopsTheRenderAndLeavesTheFilesAsTheyWere) {
  const std::set<std::string> before = host_test::filesMadeIn(folder.path());
  for (const auto& [number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(number);
    host_test::ProgramChild child(folder.path(), {"render", tenMinutes().string(), "out.wav", "--quiet", "--meters",
                                                  "m.jsonl", "--save-state", "s.aupreset"});
    // Signalled once the output has begun to grow, that is, in the middle of the render.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && !child.wait(0) && std::chrono::steady_clock::now() < giveUp) {
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (name.starts_with(".out.wav.tmp-") && fs::file_size(entry.path(), ignored) > (1u << 20)) writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(writing) << "the render never began writing";
    child.signal(number);
    const std::optional<Result> r = child.wait(60);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->err, "sorvanta: out.wav: not written (interrupted)\n");
    EXPECT_TRUE(r->out.empty()) << r->out;
    expectNothingChanged(before);
  }
}

// On a terminal the bar is drawn at every percent of the output's frames, from the first block's to the
// last, and its line ended.
TEST_F(RenderStreamTest, TheProgressBarFollowsTheFramesWritten) {
  writeLooped(file("in.wav"), 5 * kRate);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);  // the bytes arrive as written
  ::tcsetattr(terminal, TCSANOW, &raw);
  ::fcntl(master, F_SETFL, O_NONBLOCK);

  std::string drawn;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) drawn.append(buffer, static_cast<std::size_t>(n));
  };
  std::optional<Result> r;
  {
    host_test::ProgramChild child(folder.path(), {"render", "in.wav", "out.wav"}, {}, terminal);
    // Read as it draws: a terminal holds only a few kilobytes unread.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r && std::chrono::steady_clock::now() < giveUp) {
      drain();
      r = child.wait(0.01);
    }
  }
  drain();
  ::close(terminal);
  ::close(master);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 0);

  std::vector<int> percents;
  for (std::size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1)) {
    const std::size_t close = drawn.find("] ", at);
    ASSERT_NE(close, std::string::npos) << drawn;
    percents.push_back(std::stoi(drawn.substr(close + 2, 3)));
  }
  std::vector<int> every(101);
  for (int p = 0; p <= 100; ++p) every[static_cast<std::size_t>(p)] = p;
  EXPECT_EQ(percents, every);
  EXPECT_TRUE(drawn.ends_with("] 100%\n")) << drawn;
}

}  // namespace
