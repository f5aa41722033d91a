/*
 * Moves property lists between Core Foundation objects and files. Reading collects the bytes up to
 * a limit and parses them, sorting failures by the stage at which they occur. Writing serialises
 * first, so an unwritable object touches no file, then fills a temporary file that replaces the
 * target in one rename.
 */
#include "PropertyListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace appkit::detail {

namespace fs = std::filesystem;

namespace {

bool writeAll(int fd, const UInt8* bytes, CFIndex length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, static_cast<size_t>(length));
    // A signal may interrupt the call before a byte is written, so it is tried again. A short
    // write just advances the pointer and loops.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= written;
  }
  return true;
}

// So that the rename itself survives a crash; a failure here does not undo the write.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

PropertyListRead readPropertyListFile(const fs::path& file, std::uintmax_t maxBytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable, {}};
  std::vector<UInt8> bytes;
  bool failed = false;
  for (;;) {
    UInt8 chunk[16384];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    // Both end of file and an error leave the loop here; failed tells them apart.
    if (got <= 0) break;
    // Tested before the chunk is stored, so memory stays within the limit. With a limit of 20000,
    // a read of 16384 fits and a further 4000 is refused.
    if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
      ::close(fd);
      return {ReadResult::Malformed, {}};
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  if (failed) return {ReadResult::Unreadable, {}};

  const oru::CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
  if (!data) return {ReadResult::Malformed, {}};
  oru::CFRef<CFPropertyListRef> plist(
      CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  if (!plist) return {ReadResult::Malformed, {}};
  return {ReadResult::Ok, std::move(plist)};
}

bool writePropertyListFile(const fs::path& file, CFPropertyListRef plist) {
  const oru::CFRef<CFDataRef> data(
      CFPropertyListCreateData(kCFAllocatorDefault, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  if (!data) return false;

  // A bare file name has an empty parent, which could not be created or opened as a folder.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return false;

  std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  // Fills in the X's with a unique name, so concurrent writers do not share a temporary file. The
  // file is created for its owner only, and the rename keeps that mode.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, CFDataGetBytePtr(data.get()), CFDataGetLength(data.get()));
  // The call stands left of && so that it runs even after a failed write; the same holds for
  // close, which must always release fd. The data must reach the disk before the rename makes it
  // visible.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolder(folder);
  return true;
}

}  // namespace appkit::detail
