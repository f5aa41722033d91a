// User defaults: a dictionary of small values (numbers, booleans, strings, dictionaries; any property-list
// value) that persists across processes in an XML property list. The standard defaults of the process are
// one instance in the platform library, shared by every panel and product loaded in the process, stored
// in $XDG_CONFIG_HOME/TORLAV/defaults.plist (~/.config when XDG_CONFIG_HOME is unset or not absolute).
//
// The file is read once, on first use, and rewritten atomically on every change, so a crash never leaves
// half a file and another process reads the last complete one (the last writer wins). A file that does not
// parse as a dictionary is set aside as defaults.plist.corrupt and a fresh one is started. When a write
// fails the old file stays as it was and the new value is kept in memory for this process.
//
// Meant for the main thread, as on the platform; safe from any thread (one lock), never the render thread.
#pragma once

#include <AppKit/Export.h>
#include <CoreFoundation/CoreFoundation.h>
#include <oru/CFRef.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace appkit {

class APPKIT_EXPORT UserDefaults {
 public:
  // The process's standard defaults, at standardPath() as it was on first call.
  static UserDefaults& standard();
  // $XDG_CONFIG_HOME/TORLAV/defaults.plist, else $HOME/.config/TORLAV/defaults.plist (the account's home
  // folder when HOME is unset), from the environment now.
  static std::filesystem::path standardPath();

  // Defaults kept in file (read on first use), for tools and tests; panels use standard().
  explicit UserDefaults(std::filesystem::path file);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The value for key, retained (the caller's reference), or null when absent. Values are immutable.
  oru::CFRef<CFTypeRef> objectForKey(std::string_view key) const;
  // Stores an immutable deep copy of value under key and writes the file; a null value removes the key.
  // False, with nothing changed, when key is not UTF-8 or the pair cannot be written as a property list
  // (a string holding U+0000, an object of another type). The result does not say whether the write to
  // disk succeeded (see writeFailed).
  bool setObject(std::string_view key, CFTypeRef value);
  void removeObject(std::string_view key);

  // Conveniences: an absent key or a value of another type gives 0, false or nothing. A number of any
  // kind counts as a double; a boolean counts only as a boolean.
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  void setDouble(std::string_view key, double value);
  void setBool(std::string_view key, bool value);
  // False when text is not UTF-8 or holds U+0000.
  bool setString(std::string_view key, std::string_view text);

  // Whether the last write to disk failed (the values in memory are still current).
  bool writeFailed() const;
  const std::filesystem::path& path() const noexcept { return file; }

 private:
  // Reads the file once; the lock is held.
  void loadIfNeeded() const;
  // Writes every value to the file; the lock is held.
  void save();

  const std::filesystem::path file;
  mutable std::mutex lock;
  mutable oru::CFRef<CFMutableDictionaryRef> values;  // null until loaded
  mutable bool readOnly = false;  // the file exists but could not be read: never overwrite it
  bool lastWriteFailed = false;
};

}  // namespace appkit
