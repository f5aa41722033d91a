// Other programs as the tests start them (strace with a probe, lv2apply, the sorvanta program): found on the
// search path, run with an environment of the test's choosing, stdout and stderr into files, waited for.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace oru::test {

namespace fs = std::filesystem;

// The program on the search path; empty when there is none.
inline std::string findProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// This process's environment with each NAME=VALUE of `changes` replacing the variable of that name (an
// empty VALUE removes it).
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  const auto nameOf = [](const std::string& variable) { return variable.substr(0, variable.find('=') + 1); };
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || nameOf(change) == nameOf(text);
    if (!replaced) environment.push_back(text);
  }
  for (const std::string& change : changes)
    if (change.size() > nameOf(change).size()) environment.push_back(change);
  return environment;
}

// This process's environment for a child run under a tracer, where the leak checker cannot run.
inline std::vector<std::string> environmentWithoutLeakCheck() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string given = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string();
  return environmentWith({"ASAN_OPTIONS=" + given + "detect_leaks=0"});
}

// Runs argv (argv[0] a path) with stdin from /dev/null; the exit status, 128 + the signal that ended it,
// or -1 when it cannot be started.
inline int runProgram(std::vector<std::string> argv, const std::vector<std::string>& environment, const fs::path& out,
                      const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args, env;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace oru::test
