/*
 * Reads whole files, tells whether two paths mean one file, and writes output through a temporary
 * file. An OutputFile collects bytes under the temporary name, and only the rename in commit
 * touches the destination. The temporary name doubles as state: while it is set, the destructor
 * unlinks that file, so commit clears it after the rename.
 */
#include "Files.h"

#include "HostError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace host {

namespace fs = std::filesystem;

namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

std::vector<unsigned char> readFileBytes(const std::string& path) {
  std::error_code error;
  // With the error_code overload a missing path does not throw here; it fails at the open below,
  // which gives the reason.
  if (fs::is_directory(path, error)) throw HostError(kRuntimeFailure, path + ": is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostError(kRuntimeFailure, path + ": cannot open (" + reason() + ")");
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw HostError(kRuntimeFailure, path + ": cannot read");
  return bytes;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  std::error_code error;
  // Reached when either stat failed, say for an output not yet created: "x/../a.wav" and "a.wav"
  // still match if x is an existing plain folder.
  const fs::path left = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path right = fs::weakly_canonical(b, error);
  return !error && left == right;
}

OutputFile::OutputFile(std::string path) : destination(std::move(path)) {
  const fs::path target(destination);
  if (target.filename().empty()) throw HostError(kRuntimeFailure, destination + ": not a file name");
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Same folder, hence normally the same file system, which rename needs: "out/a.json" is written
  // as "out/.a.json." plus six characters.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) throw HostError(kRuntimeFailure, destination + ": cannot create (" + reason() + ")");
  temporary = pattern;
  // mkstemp makes the file private; the result gets the permissions any new file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  file = ::fdopen(descriptor, "wb");
  // A throwing constructor gets no destructor call, so descriptor and file are released here.
  if (file == nullptr) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    throw HostError(kRuntimeFailure, destination + ": cannot create (" + reason() + ")");
  }
}

OutputFile::~OutputFile() {
  if (file != nullptr) std::fclose(file);
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

void OutputFile::write(const void* bytes, std::size_t size) {
  // After a failed write, later ones are dropped silently; finish and commit still throw.
  if (file == nullptr || failed || size == 0) return;
  if (std::fwrite(bytes, 1, size, file) != size) {
    failed = true;
    throw HostError(kRuntimeFailure, destination + ": cannot write (" + reason() + ")");
  }
}

void OutputFile::finish() {
  if (file == nullptr) return;
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  // Cleared before any throw, so the destructor cannot close the stream twice.
  file = nullptr;
  if (failed || !flushed || !closed) {
    failed = true;
    throw HostError(kRuntimeFailure, destination + ": cannot write (" + reason() + ")");
  }
}

void OutputFile::commit() {
  finish();
  if (failed) throw HostError(kRuntimeFailure, destination + ": cannot write");
  if (temporary.empty()) return;  // committed already
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
    throw HostError(kRuntimeFailure, destination + ": cannot replace (" + reason() + ")");
  }
  temporary.clear();
}

}  // namespace host
