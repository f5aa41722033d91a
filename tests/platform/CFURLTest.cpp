// CFURL for files: the bundle walk from an executable's path, path components and extensions, spaces and
// non-ASCII text in the "file://" string, buffers, and the absolute clock's reference date.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <oru/CFRef.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using oru::CFRef;

CFRef<CFStringRef> makeString(const std::string& text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// Passes the length explicitly, as the path argument need not be terminated. The isDirectory flag
// decides whether the URL string ends in a slash.
CFRef<CFURLRef> fromPath(const std::string& path, bool isDirectory = false) {
  return CFRef<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), isDirectory));
}

// For borrowed strings: it releases nothing. A null string or pointer becomes "<null>", since
// building a std::string from a null pointer is undefined.
std::string text(CFStringRef str) {
  const char* p = str ? CFStringGetCStringPtr(str, kCFStringEncodingUTF8) : nullptr;
  return p ? p : "<null>";
}

// For results of Copy functions: it takes over their reference and releases it after the text is
// copied. Passing it a borrowed string, such as the one from CFURLGetString, would release a
// reference the caller does not own.
std::string copied(CFStringRef owned) {
  const CFRef<CFStringRef> str(owned);
  return text(str.get());
}

// Asks for the path resolved against any base, in plain bytes without percent encoding. Failure
// gives a marker that equals no expected path.
std::string pathOf(CFURLRef url) {
  char buffer[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer)) return "<failed>";
  return buffer;
}

TEST(CFURL, DeletingThreeComponentsFromTheExecutableGivesTheBundle) {
  const CFRef<CFURLRef> executable = fromPath("/a/b/Foo.component/Contents/x86_64-linux/Foo.so");
  ASSERT_TRUE(executable);
  EXPECT_EQ(CFGetTypeID(executable.get()), CFURLGetTypeID());
  CFRef<CFURLRef> url = executable;
  // The argument is evaluated before reset drops the old URL, so each parent is derived from a
  // live object. The three steps end at x86_64-linux, then Contents, then Foo.component.
  for (int i = 0; i < 3; ++i) url.reset(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
  ASSERT_TRUE(url);
  EXPECT_EQ(pathOf(url.get()), "/a/b/Foo.component");
  // A parent is a directory, so its string gains a trailing slash although the executable was not
  // created as one. The file system path has no such slash.
  EXPECT_EQ(text(CFURLGetString(url.get())), "file:///a/b/Foo.component/");
  EXPECT_EQ(copied(CFURLCopyLastPathComponent(url.get())), "Foo.component");
  EXPECT_EQ(copied(CFURLCopyPathExtension(url.get())), "component");
  EXPECT_EQ(copied(CFURLCopyScheme(url.get())), "file");
  EXPECT_EQ(copied(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle)), "/a/b/Foo.component");

  // Going on reaches the root and stays there.
  for (int i = 0; i < 4; ++i) url.reset(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
  // From /a/b/Foo.component the four deletions give /a/b, /a, / and / again, so a loop that walks
  // upward needs its own stopping test.
  EXPECT_EQ(pathOf(url.get()), "/");
  EXPECT_EQ(text(CFURLGetString(url.get())), "file:///");
  EXPECT_EQ(copied(CFURLCopyLastPathComponent(url.get())), "/");
}

TEST(CFURL, SpacesAndNonASCIIArePercentEncodedOnlyInTheURLString) {
  // The name mixes a space, a three-byte character and the marks '%', '#' and '?', which have a
  // meaning of their own in a URL.
  const std::string path = "/home/me/My Plug-Ins/Sorvanta 2 \xE2\x98\xBA%#?.component";
  const CFRef<CFURLRef> url(
      CFURLCreateWithFileSystemPath(nullptr, makeString(path).get(), kCFURLPOSIXPathStyle, true));
  ASSERT_TRUE(url);
  // Encoding works byte by byte, so the one symbol becomes %E2%98%BA. A bare '#' or '?' would
  // start a fragment or query, and a bare '%' would read as an escape.
  EXPECT_EQ(text(CFURLGetString(url.get())),
            "file:///home/me/My%20Plug-Ins/Sorvanta%202%20%E2%98%BA%25%23%3F.component/");
  EXPECT_EQ(pathOf(url.get()), path);
  EXPECT_EQ(copied(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle)), path);
  EXPECT_EQ(copied(CFURLCopyLastPathComponent(url.get())), "Sorvanta 2 \xE2\x98\xBA%#?.component");

  const CFRef<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
  EXPECT_EQ(pathOf(parent.get()), "/home/me/My Plug-Ins");
  // The parent's string is encoded once: a space stays %20 and does not turn into %2520.
  EXPECT_EQ(text(CFURLGetString(parent.get())), "file:///home/me/My%20Plug-Ins/");
}

TEST(CFURL, AppendingComponentsBuildsPathsInsideTheBundle) {
  // The input already ends in a slash, yet the appended paths below contain just one at the join.
  const CFRef<CFURLRef> bundle = fromPath("/opt/Sorvanta.component/", true);
  const CFRef<CFURLRef> plist(
      CFURLCreateCopyAppendingPathComponent(nullptr, bundle.get(), CFSTR("Contents/Info.plist"), false));
  ASSERT_TRUE(plist);
  EXPECT_EQ(pathOf(plist.get()), "/opt/Sorvanta.component/Contents/Info.plist");
  EXPECT_EQ(text(CFURLGetString(plist.get())), "file:///opt/Sorvanta.component/Contents/Info.plist");
  EXPECT_EQ(copied(CFURLCopyPathExtension(plist.get())), "plist");

  const CFRef<CFURLRef> resources(
      CFURLCreateCopyAppendingPathComponent(nullptr, bundle.get(), CFSTR("Contents/Resources"), true));
  // The directory flag describes the result, not the bundle it is appended to, so this string ends
  // in a slash where the plist's does not.
  EXPECT_EQ(text(CFURLGetString(resources.get())), "file:///opt/Sorvanta.component/Contents/Resources/");
  const CFRef<CFURLRef> font(
      CFURLCreateCopyAppendingPathComponent(nullptr, resources.get(), CFSTR("Panel Sans.otf"), false));
  EXPECT_EQ(pathOf(font.get()), "/opt/Sorvanta.component/Contents/Resources/Panel Sans.otf");

  // The root is the one path that already ends in a slash, so a plain join would give "//tmp".
  const CFRef<CFURLRef> root = fromPath("/", true);
  const CFRef<CFURLRef> tmp(CFURLCreateCopyAppendingPathComponent(nullptr, root.get(), CFSTR("tmp"), true));
  EXPECT_EQ(pathOf(tmp.get()), "/tmp");

  // An empty or null component is an error; it does not yield another URL for the bundle itself.
  EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, bundle.get(), CFSTR(""), false), nullptr);
  EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, bundle.get(), nullptr, false), nullptr);
}

TEST(CFURL, PathsAreNormalizedAndMadeAbsolute) {
  // The temporary CFRef lives until the end of the full expression, so the pointer from get()
  // stays valid throughout the call.
  EXPECT_EQ(pathOf(fromPath("//a///b//").get()), "/a/b");
  // The flag, not the spelling, sets the kind: a trailing slash in the input is dropped when the
  // flag is false and one is added when it is true.
  EXPECT_EQ(text(CFURLGetString(fromPath("/a/b/", false).get())), "file:///a/b");
  EXPECT_EQ(text(CFURLGetString(fromPath("/a/b", true).get())), "file:///a/b/");

  // A zero byte ends the path: callers pass whole buffers.
  const char buffer[32] = "/a/b.so";
  // The size passed is 32, but the path is the 7 characters before the first zero byte.
  EXPECT_EQ(pathOf(CFRef<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
                       nullptr, reinterpret_cast<const UInt8*>(buffer), sizeof buffer, false))
                       .get()),
            "/a/b.so");

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // In the root directory, appending "/x/y" to the working directory would give "//x/y", so that
  // case is spelled out.
  const std::string expected = std::string(cwd) == "/" ? "/x/y" : std::string(cwd) + "/x/y";
  EXPECT_EQ(pathOf(fromPath("x/y").get()), expected);

  EXPECT_FALSE(fromPath(""));
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false), nullptr);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/a"), 2, false), nullptr);  // not POSIX style
}

TEST(CFURL, ExtensionsComeFromTheLastComponentOnly) {
  struct Case {
    const char* path;
    const char* extension;  // nullptr: none
  };
  // The last dot counts, so "archive.tar.gz" gives "gz". A dot in a parent directory, at the start
  // of the name or at its very end gives no extension.
  const Case cases[] = {
      {"/a/Sorvanta.so", "so"}, {"/a/archive.tar.gz", "gz"}, {"/a.b/noext", nullptr},
      {"/a/.hidden", nullptr},  {"/a/trailing.", nullptr},   {"/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CFRef<CFStringRef> ext(CFURLCopyPathExtension(fromPath(c.path).get()));
    // The null case needs its own branch, because comparing a std::string with a null char pointer
    // is undefined.
    if (c.extension) {
      EXPECT_EQ(text(ext.get()), c.extension);
    } else {
      EXPECT_FALSE(ext);
    }
  }
}

TEST(CFURL, FileSystemRepresentationNeedsRoomForTheTerminator) {
  const CFRef<CFURLRef> url = fromPath("/abc");
  // "/abc" takes 4 bytes and its terminator one more, so 5 is the smallest size that works and 4
  // has to fail.
  UInt8 buffer[5];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, buffer, 4));
  EXPECT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, buffer, 5));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "/abc");
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(nullptr, true, buffer, 5));
}

TEST(CFURL, StringIsBorrowedAndURLsCompareByPathAndKind) {
  const CFRef<CFURLRef> url = fromPath("/a/b");
  // The URL keeps this string and returns the same object each time without adding a reference, so
  // the caller must not release it.
  CFStringRef str = CFURLGetString(url.get());
  const CFIndex count = CFGetRetainCount(str);
  EXPECT_EQ(CFURLGetString(url.get()), str);
  EXPECT_EQ(CFGetRetainCount(str), count);

  // Repeated slashes are gone before the comparison, so both spellings are equal and hash alike.
  EXPECT_TRUE(CFEqual(url.get(), fromPath("/a//b").get()));
  EXPECT_EQ(CFHash(url.get()), CFHash(fromPath("/a//b").get()));
  // The same path as a directory is a different URL, in line with its string's trailing slash.
  EXPECT_FALSE(CFEqual(url.get(), fromPath("/a/b", true).get()));
  EXPECT_FALSE(CFEqual(url.get(), fromPath("/a/c").get()));
}

TEST(CFAbsoluteTime, CountsSecondsFromTheStartOf2001) {
  // The constant is the number of seconds from the Unix epoch to the start of 2001 in UTC.
  const double before = static_cast<double>(std::time(nullptr)) - 978307200.0;
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  const double after = static_cast<double>(std::time(nullptr)) - 978307200.0;
  EXPECT_GE(now, before);
  // std::time drops the fraction, so now may exceed after by nearly a second: a clock at 10.9
  // gives 10. The added 1.0 covers that.
  EXPECT_LT(now, after + 1.0);
}

}  // namespace
