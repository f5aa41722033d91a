// The program's one kind of failure: a one-line message (naming the file or option) and the exit
// status it ends with, 1 for a runtime failure, 2 for a usage error.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

inline constexpr int kRuntimeFailure = 1;
inline constexpr int kUsageError = 2;

struct HostError : std::runtime_error {
  HostError(int status, const std::string& message) : std::runtime_error(message), exitStatus(status) {}
  int exitStatus;
};

}  // namespace host
