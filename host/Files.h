// Files the program reads whole (property lists) and writes besides the audio (meters, learn block,
// saved state): written into a temporary file beside the destination and renamed onto it only when the
// command succeeded, so an existing file is replaced whole or not at all.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The file's bytes. Throws HostError (1) naming the file when it cannot be read.
std::vector<unsigned char> readFileBytes(const std::string& path);

// True when both paths name one existing file (same device and inode), or the same path once resolved.
bool sameFile(const std::string& a, const std::string& b);

class OutputFile {
 public:
  // Creates the temporary file beside path. Throws HostError (1) naming path when it cannot.
  explicit OutputFile(std::string path);
  // Removes the temporary file unless committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered. Throws HostError (1) naming the path as soon as the disk refuses bytes (or at commit, for
  // those still in the buffer), so a long render stops where its file could not grow.
  void write(const void* bytes, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Flushes and closes the file, leaving the path alone. Throws HostError (1) naming the path.
  void finish();
  // Finishes unless that was done, then renames onto the path. Throws HostError (1) naming the path.
  void commit();
  const std::string& path() const { return destination; }

 private:
  std::string destination;
  std::string temporary;
  std::FILE* file = nullptr;
  bool failed = false;
};

}  // namespace host
