// The sorvanta program end to end: `sorvanta render IN OUT.wav --quiet --json` on stereo 48 kHz float WAVs
// of one and of ten minutes, run as a child process the way a person runs it. Reports the real-time factor
// of the wall time, the peak resident memory and, from the program's own timing report, the shares spent
// in render calls and file I/O.
#include "TempFolder.h"

#include <AudioFile.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A temporary folder holding an input of the given length, made when first asked for and removed at exit.
struct Workspace {
  const oru::test::TempFolder folder{"sorvanta-host-bench"};
  const std::string input = (folder / "in.wav").string();
  const std::string output = (folder / "out.wav").string();
  const double seconds;

  explicit Workspace(double length) : seconds(length) {
    // The metal clip looped: a dense full mix throughout.
    const host::AudioData clip = host::readAudioFile(ORU_ASSETS_DIR "/audio/music_metal.wav");
    const auto frames = static_cast<std::size_t>(seconds * clip.sampleRate);
    host::AudioFileWriter writer(input, clip.sampleRate, static_cast<int>(clip.channels.size()), {});
    std::vector<const float*> planes;
    for (const auto& channel : clip.channels) planes.push_back(channel.data());
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(clip.frames(), frames - done);
      writer.write(planes.data(), n);
      done += n;
    }
    writer.commit();
  }
};

const Workspace& oneMinute() {
  static const Workspace w(60);
  return w;
}

const Workspace& tenMinutes() {
  static const Workspace w(600);
  return w;
}

// Runs the program with stdout captured; returns its exit status (-1 if it could not start or died) and
// its peak resident memory in *peakKilobytes.
int run(const std::vector<std::string>& args, std::string& out, long* peakKilobytes) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return -1;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  *peakKilobytes = usage.ru_maxrss;
  return WEXITSTATUS(status);
}

void renderProgram(benchmark::State& state, const Workspace& w) {
  const std::vector<std::string> args = {SORVANTA_PROGRAM, "render", w.input, w.output, "--quiet", "--json"};
  // Every run is timed; the fastest gives the figures, since on a shared machine the slower ones
  // measure the neighbours as much as the program.
  double fastest = 1e30;
  nlohmann::json fastestTiming;
  long peakKilobytes = 0;
  for (auto _ : state) {
    // Each run writes a new file: freeing the blocks of an old one is the file system's cost, not the program's.
    std::error_code ignored;
    fs::remove(w.output, ignored);
    std::string out;
    long peak = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = run(args, out, &peak);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    if (status != 0) {
      state.SkipWithError(("sorvanta render exited with status " + std::to_string(status)).c_str());
      return;
    }
    const nlohmann::json report = nlohmann::json::parse(out, nullptr, false);
    const auto timing = report.is_object() ? report.find("timing") : report.end();
    if (!report.is_object() || timing == report.end() || !timing->is_object()) {
      state.SkipWithError("the --json report has no timing object");
      return;
    }
    peakKilobytes = std::max(peakKilobytes, peak);
    if (wall < fastest) {
      fastest = wall;
      fastestTiming = *timing;
    }
  }
  const auto seconds = [&](const char* key) {
    const auto it = fastestTiming.find(key);
    return it != fastestTiming.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  const double renderShare = seconds("render_seconds") / fastest;
  state.counters["realtime_x"] = w.seconds / fastest;
  state.counters["wall_s"] = fastest;
  state.counters["peak_mb"] = static_cast<double>(peakKilobytes) / 1024;
  state.counters["render_share"] = renderShare;
  state.counters["io_share"] = (seconds("read_seconds") + seconds("write_seconds")) / fastest;
  state.counters["report_share"] = seconds("report_seconds") / fastest;
  state.counters["overhead_share"] = 1 - renderShare;
}
void BM_RenderProgram60s(benchmark::State& state) { renderProgram(state, oneMinute()); }
BENCHMARK(BM_RenderProgram60s)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Ten minutes: the file streams through, so the time grows with the length and the memory does not.
void BM_RenderProgram10min(benchmark::State& state) { renderProgram(state, tenMinutes()); }
BENCHMARK(BM_RenderProgram10min)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
