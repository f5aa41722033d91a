// Property-list files: read with a size limit, written atomically (a temporary file in the same folder,
// flushed to disk, then renamed over the old one), so a reader never sees half a file. Any thread.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <cstdint>
#include <filesystem>

namespace appkit::detail {

enum class ReadResult { Ok, Missing, Unreadable, Malformed };

struct PropertyListRead {
  ReadResult result = ReadResult::Missing;
  oru::CFRef<CFPropertyListRef> plist;  // set only for Ok; immutable
};

// Missing: no such file. Unreadable: it exists but cannot be read (not a regular file, an I/O error).
// Malformed: read, but larger than maxBytes or not a property list.
PropertyListRead readPropertyListFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// Writes plist as XML to file, creating its folder when missing. On any failure the old file is left as
// it was and false is returned.
bool writePropertyListFile(const std::filesystem::path& file, CFPropertyListRef plist);

}  // namespace appkit::detail
