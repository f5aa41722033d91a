// CFURL for files: an absolute POSIX path kept in a normal form (no repeated "/", no trailing "/" except
// the root) plus a directory flag, and the "file://" string made from them once at creation.
#include "CFStringObject.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using oru::cf::Object;
using oru::cf::String;

// Repeated separators become one; a trailing separator goes (the root stays "/"). path starts with "/".
std::string normalized(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // Comparing with the last character written, not the last one read, shrinks a run of any
    // length: "/a///b/" becomes "/a/b/" here. "." and ".." components pass through unresolved.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  // Runs are already collapsed, so at most one trailing separator is left to drop.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Characters a URL path may carry as they are (RFC 3986 unreserved, sub-delims, ":", "@" and "/"); every
// other byte, including "%" and all non-ASCII bytes, is written as %XX.
bool keepsInURL(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero of its list, so without the second test a zero byte
  // would count as allowed.
  return std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr && c != '\0';
}

std::string percentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Where char is signed, a byte such as 0xC3 would be negative and c >> 4 would index before
    // kHex; unsigned, it gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (keepsInURL(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// An immutable pair of raw path bytes and directory flag, with the encoded string derived from
// both. Since no field changes after construction, views and borrowed strings stay valid as long
// as the object does.
class URL final : public Object {
 public:
  static constexpr CFTypeID kTypeID = oru::cf::kURLTypeID;

  // A new URL (one reference, the caller's), or null for an empty path, a path with a zero byte, an
  // unreadable working directory (for a relative path) or no memory.
  static CFURLRef create(std::string_view path, bool isDirectory) noexcept {
    if (path.empty() || path.find('\0') != std::string_view::npos) return nullptr;
    try {
      std::string absolute;
      if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return nullptr;
        // A working directory of "/" gives "//name" here, which normalized() then repairs.
        absolute = std::string(cwd) + "/";
      }
      absolute += path;
      std::string normal = normalized(absolute);
      const bool directory = isDirectory || normal == "/";
      std::string text = "file://" + percentEncoded(normal);
      if (directory && normal != "/") text += '/';
      CFStringRef string = String::create(text);  // ASCII, so valid
      if (!string) return nullptr;
      // This function owns string until the constructor takes it over, so a throwing new must
      // release it here; the outer handler cannot see it.
      try {
        return oru::cf::toRef<CFURLRef>(new URL(std::move(normal), directory, string));
      } catch (...) {
        CFRelease(string);
        return nullptr;
      }
    } catch (...) {
      return nullptr;
    }
  }

  ~URL() override { CFRelease(urlString); }

  const std::string& path() const noexcept { return filePath; }
  bool isDirectory() const noexcept { return directory; }
  CFStringRef string() const noexcept { return urlString; }

  // The text after the last separator; the root's is "/".
  std::string_view lastComponent() const noexcept {
    if (filePath == "/") return filePath;
    // An absolute path always has a separator, so rfind succeeds: in "/a/b" it finds 2 and the
    // view starts at 3. The view points into filePath.
    return std::string_view(filePath).substr(filePath.rfind('/') + 1);
  }

  // The cast is unchecked, so the caller must have established that other is a URL. "/a" as a file
  // and "/a" as a directory are different.
  bool equal(const Object& other) const noexcept override {
    const auto& that = static_cast<const URL&>(other);
    return directory == that.directory && filePath == that.filePath;
  }

  // Agrees with equal(): the string is built from just the path and the flag, so equal URLs have
  // equal strings.
  CFHashCode hash() const noexcept override { return CFHash(urlString); }

 private:
  // Takes over the caller's reference to string without retaining it; the destructor gives it
  // back.
  URL(std::string path, bool isDir, CFStringRef string)
      : Object(kTypeID), filePath(std::move(path)), directory(isDir), urlString(string) {}

  const std::string filePath;
  const bool directory;
  const CFStringRef urlString;
};

const URL* asURL(CFURLRef url) noexcept { return oru::cf::as<URL>(url); }

}  // namespace

CFTypeID CFURLGetTypeID(void) { return URL::kTypeID; }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen <= 0) return nullptr;
  const auto* chars = reinterpret_cast<const char*>(buffer);
  // The bytes "ab", zero, "cd" give length 2. A zero in first place gives length 0, which create()
  // refuses.
  const void* zero = std::memchr(chars, '\0', static_cast<size_t>(bufLen));
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : static_cast<size_t>(bufLen);
  return URL::create(std::string_view(chars, length), isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  const String* path = oru::cf::as<String>(filePath);
  if (!path || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  // Unlike the buffer version above, a zero character inside the text is not a terminator here:
  // create() rejects the whole path.
  return URL::create(path->text(), isDirectory);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  const URL* u = asURL(url);
  if (!u) return nullptr;
  const std::string& path = u->path();
  const size_t cut = path.rfind('/');
  // "/a/b" has its cut at 2 and gives "/a". A cut at 0 means the root or a direct child of it,
  // where substr would yield an empty path that create() refuses.
  return URL::create(cut == 0 ? std::string_view("/") : std::string_view(path).substr(0, cut), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  const URL* u = asURL(url);
  const String* component = oru::cf::as<String>(pathComponent);
  if (!u || !component || component->text().empty()) return nullptr;
  try {
    // The extra "/" is harmless after the root or before a component starting with "/", as
    // create() collapses it. The concatenation runs before create() is entered, so its allocation
    // failure needs this handler.
    return URL::create(u->path() + "/" + component->text(), isDirectory);
  } catch (...) {
    return nullptr;
  }
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  const URL* u = asURL(url);
  if (!u || !buffer || maxBufLen <= 0) return false;
  const std::string& path = u->path();
  // Equality fails too, because the terminating zero needs a byte: a path of 4 bytes needs a
  // buffer of 5. Nothing is written on failure.
  if (path.size() >= static_cast<size_t>(maxBufLen)) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  const URL* u = asURL(anURL);
  if (!u || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  return String::create(u->path());
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  if (!asURL(anURL)) return nullptr;
  return String::create("file");
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  const URL* u = asURL(url);
  return u ? String::create(u->lastComponent()) : nullptr;
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  const URL* u = asURL(url);
  if (!u) return nullptr;
  const std::string_view last = u->lastComponent();
  const size_t dot = last.rfind('.');
  // ".profile" (dot at 0) and "name." (nothing after the dot) have no extension; "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return nullptr;
  return String::create(last.substr(dot + 1));
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  const URL* u = asURL(anURL);
  // No retain is made, so the caller must not release the result.
  return u ? u->string() : nullptr;
}
