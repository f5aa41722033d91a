// The built sorvanta program as a child process of the panel commands' tests: started in a folder of the
// test's own, with the panel's fonts, user defaults and update check set up the way the panel tests have
// them, its stdout and stderr going to files (stderr to a terminal when asked), and waited for with a time
// limit (a program that does not end is killed, by its own process ID).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace host_test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Result {
  int status = -1;  // exit status; 128 + the signal for a program killed by one
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the most resident memory it had (ru_maxrss)
};

class ProgramChild {
 public:
  // Starts the program with args in folder; overrides (NAME=VALUE, or NAME= to remove) change the
  // environment the child gets. The folder receives the child's .stdout and .stderr; its stderr goes to
  // the descriptor stderrTo instead when one is given.
  ProgramChild(const fs::path& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& overrides = {}, int stderrTo = -1)
      : outPath(folder / ".stdout"), errPath(folder / ".stderr") {
    std::vector<std::string> env = environment(folder, overrides);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv = {SORVANTA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrTo >= 0)
      posix_spawn_file_actions_adddup2(&actions, stderrTo, STDERR_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int spawned = posix_spawn(&child, SORVANTA_PROGRAM, &actions, nullptr, pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << SORVANTA_PROGRAM << ": " << std::strerror(spawned);
      child = -1;
    }
  }
  // A child still running is killed and reaped.
  ~ProgramChild() {
    if (running()) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  pid_t pid() const { return child; }
  bool running() const { return child > 0 && !status; }
  std::string out() const { return readText(outPath); }
  std::string err() const { return readText(errPath); }

  // Waits up to seconds for the end; the result, or nothing when the child still runs.
  std::optional<Result> wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
      int raw = 0;
      rusage usage{};
      const pid_t done = ::wait4(child, &raw, WNOHANG, &usage);
      if (done == child) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        peakKilobytes = usage.ru_maxrss;
      } else if (done < 0 || std::chrono::steady_clock::now() > end) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!status) return std::nullopt;
    return Result{*status, out(), err(), peakKilobytes};
  }

  void signal(int number) const {
    if (running()) ::kill(child, number);
  }

 private:
  // The test's own environment, with the panel's fonts fixed, user defaults in the test's folder, no
  // update server, and fontconfig's memory kept out of the leak report at exit.
  static std::vector<std::string> environment(const fs::path& folder, const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<std::string> changes = {"FONTCONFIG_FILE=" ORU_TEST_FONTCONFIG,
                                        "XDG_CONFIG_HOME=" + (folder / "config").string(), "ORU_UPDATE_URL=none"};
    // The leak checker's summary of suppressed reports would be a second line on stderr.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    changes.push_back(std::string("LSAN_OPTIONS=") +
                      (lsan && *lsan ? std::string(lsan) : "suppressions=" ORU_LSAN_SUPPRESSIONS) +
                      ":print_suppressions=0");
    changes.insert(changes.end(), overrides.begin(), overrides.end());
    for (const std::string& change : changes) {
      const std::string name = change.substr(0, change.find('=') + 1);
      std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
      if (change.size() > name.size()) env.push_back(change);
    }
    return env;
  }

  fs::path outPath, errPath;
  pid_t child = -1;
  std::optional<int> status;
  long peakKilobytes = 0;
};

// Runs the program to its end (at most a minute).
inline Result runProgram(const fs::path& folder, const std::vector<std::string>& args,
                         const std::vector<std::string>& overrides = {}) {
  ProgramChild child(folder, args, overrides);
  const std::optional<Result> result = child.wait(60);
  if (!result) ADD_FAILURE() << "sorvanta " << (args.empty() ? "" : args[0]) << " did not end within a minute";
  return result.value_or(Result{});
}

// The files in the child's folder but its .stdout, .stderr and user defaults: what the program made.
inline std::set<std::string> filesMadeIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != ".stdout" && name != ".stderr" && name != "config") names.insert(name);
  }
  return names;
}

}  // namespace host_test
