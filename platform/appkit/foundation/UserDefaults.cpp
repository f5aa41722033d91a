/*
 * Stores settings in one property-list file, with a dictionary in memory as the working copy. The
 * first access loads the file under the lock, reads are then served from memory, and each real
 * change writes the whole dictionary out again. The typed getters and setters all go through
 * objectForKey and setObject, which do the locking. A file that cannot be read is never
 * overwritten, while one with the wrong content is moved aside.
 */
#include <AppKit/UserDefaults.h>

#include "CFText.h"
#include "PropertyListFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace appkit {

namespace fs = std::filesystem;
using oru::CFRef;

namespace {

// Defaults are a few kilobytes; a file far larger is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// The CFType callbacks retain keys and values and compare keys by content, so a freshly made
// string finds an entry stored under another one.
CFRef<CFMutableDictionaryRef> emptyValues() {
  return CFRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks));
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives 0 with a null result, so both are tested. pw_dir points into
  // buffer and is copied into the path before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
    return result->pw_dir;
  }
  return "/";
}

// An immutable copy of value as the file will hold it, made by writing {key: value} as XML and reading it
// back; null when the pair cannot be written, so that one bad value never makes the whole file unwritable.
CFRef<CFTypeRef> storableCopy(CFStringRef key, CFTypeRef value) {
  const void* keys[] = {key};
  const void* items[] = {value};
  const CFRef<CFDictionaryRef> pair(CFDictionaryCreate(kCFAllocatorDefault, keys, items, 1,
                                                       &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
  if (!pair) return {};
  const CFRef<CFDataRef> data(
      CFPropertyListCreateData(kCFAllocatorDefault, pair.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  if (!data) return {};
  const CFRef<CFPropertyListRef> back(
      CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  if (!back || CFGetTypeID(back.get()) != CFDictionaryGetTypeID()) return {};
  const auto* read = static_cast<CFDictionaryRef>(back.get());
  if (CFDictionaryGetCount(read) != 1) return {};
  const void* readKey = nullptr;
  const void* readValue = nullptr;
  CFDictionaryGetKeysAndValues(read, &readKey, &readValue);
  // Refuses values that XML would change. A date with half a second comes back in whole seconds,
  // is no longer equal, and gives null.
  if (!CFEqual(readKey, key) || !CFEqual(readValue, value)) return {};
  return CFRef<CFTypeRef>::retain(readValue);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Never destroyed: components may still read or write while the process shuts down.
  static auto* instance = new UserDefaults(standardPath());
  return *instance;
}

fs::path UserDefaults::standardPath() {
  fs::path config;
  // Only an absolute path counts; a relative one is ignored. With HOME=/home/u and no
  // XDG_CONFIG_HOME the file is /home/u/.config/TORLAV/defaults.plist.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    config = homeFolder() / ".config";
  }
  return config / "TORLAV" / "defaults.plist";
}

UserDefaults::UserDefaults(fs::path path) : file(std::move(path)) {}

// The caller must hold lock, since this const method fills in the cached state. A non-null values
// marks the file as loaded, so later changes made to it by another process are not seen and the
// next save replaces them.
void UserDefaults::loadIfNeeded() const {
  if (values) return;
  detail::PropertyListRead read = detail::readPropertyListFile(file, kMaxFileBytes);
  if (read.result == detail::ReadResult::Ok && CFGetTypeID(read.plist.get()) == CFDictionaryGetTypeID()) {
    values.reset(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(read.plist.get())));
    if (values) return;
  }
  if (read.result == detail::ReadResult::Ok || read.result == detail::ReadResult::Malformed) {
    // Not a defaults file: keep it for whoever wants to look, and start again.
    std::error_code error;
    // Turns defaults.plist into defaults.plist.corrupt, replacing an earlier one. A file over the
    // size limit, or one whose root is not a dictionary, ends here too.
    fs::rename(file, fs::path(file.string() + ".corrupt"), error);
  } else if (read.result == detail::ReadResult::Unreadable) {
    // The content may be good, so save must not replace it with the empty dictionary made below.
    // Settings still work in memory.
    readOnly = true;
  }
  values = emptyValues();
}

void UserDefaults::save() {
  // When readOnly is set no write is tried, yet it counts as failed. A later successful write
  // clears the flag.
  lastWriteFailed = readOnly || !detail::writePropertyListFile(file, values.get());
}

CFRef<CFTypeRef> UserDefaults::objectForKey(std::string_view key) const {
  const CFRef<CFStringRef> name = detail::makeString(key);
  if (!name) return {};
  const std::lock_guard<std::mutex> guard(lock);
  loadIfNeeded();
  // Retained while the lock is held, because another thread could replace the value and release it
  // straight afterwards.
  return CFRef<CFTypeRef>::retain(CFDictionaryGetValue(values.get(), name.get()));
}

// True means the value is held in memory; whether it reached the disk is told only by writeFailed.
bool UserDefaults::setObject(std::string_view key, CFTypeRef value) {
  const CFRef<CFStringRef> name = detail::makeString(key);
  if (!name) return false;
  if (!value) {
    // Must come before the lock is taken: removeObject locks the same mutex, which is not
    // recursive.
    removeObject(key);
    return true;
  }
  // The private copy keeps later changes to a mutable object of the caller's out of the store.
  // Serialising it needs no lock.
  const CFRef<CFTypeRef> copy = storableCopy(name.get(), value);
  if (!copy) return false;
  const std::lock_guard<std::mutex> guard(lock);
  loadIfNeeded();
  const void* old = CFDictionaryGetValue(values.get(), name.get());
  // Setting an equal value again costs no disk write.
  if (old && CFEqual(old, copy.get()) && CFGetTypeID(old) == CFGetTypeID(copy.get())) return true;
  CFDictionarySetValue(values.get(), name.get(), copy.get());
  save();
  return true;
}

void UserDefaults::removeObject(std::string_view key) {
  const CFRef<CFStringRef> name = detail::makeString(key);
  if (!name) return;
  const std::lock_guard<std::mutex> guard(lock);
  loadIfNeeded();
  // Removing an absent key must not rewrite the file.
  if (!CFDictionaryContainsKey(values.get(), name.get())) return;
  CFDictionaryRemoveValue(values.get(), name.get());
  save();
}

double UserDefaults::doubleForKey(std::string_view key) const {
  const CFRef<CFTypeRef> value = objectForKey(key);
  double result = 0;
  // Only numbers count, and stored integers are converted. A boolean, a string or a missing key
  // gives 0.
  if (!value || CFGetTypeID(value.get()) != CFNumberGetTypeID()) return 0;
  CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberFloat64Type, &result);
  return result;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  const CFRef<CFTypeRef> value = objectForKey(key);
  // A stored number 1 is not a boolean in Core Foundation and gives false, as does a missing key.
  return value && CFGetTypeID(value.get()) == CFBooleanGetTypeID() &&
         CFBooleanGetValue(static_cast<CFBooleanRef>(value.get()));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  return detail::textOf(objectForKey(key).get());
}

void UserDefaults::setDouble(std::string_view key, double value) {
  const CFRef<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
  if (number) setObject(key, number.get());
}

void UserDefaults::setBool(std::string_view key, bool value) {
  setObject(key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

bool UserDefaults::setString(std::string_view key, std::string_view text) {
  const CFRef<CFStringRef> string = detail::makeString(text);
  // False when text is not UTF-8 or when setObject refuses the pair.
  return string && setObject(key, string.get());
}

bool UserDefaults::writeFailed() const {
  const std::lock_guard<std::mutex> guard(lock);
  return lastWriteFailed;
}

}  // namespace appkit
