// User defaults against real files in a temporary folder: every kind of value through a fresh read of the
// file, neutral answers for absent or mistyped values, copies the caller cannot change afterwards, values
// the file could not hold, corrupt files, a missing folder, a failed write, the standard location, and the
// standard defaults in a second process and in a loaded component.
#include "TempFolder.h"

#include <AppKit/UserDefaults.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The tests store values through one UserDefaults instance and mostly check them through a second
// one built on the same path, so the answer has passed through the file and not just through
// memory. Each test that touches files has its own TempFolder, which keeps leftovers of one test
// out of the next. The process-wide standard defaults are exercised only in child processes:
// runChild points XDG_CONFIG_HOME at the temporary folder, so the user's real settings stay
// untouched. Within this process only the standard path is computed, with ScopedVariable restoring
// the environment afterwards.
extern char** environ;

namespace {

using oru::test::TempFolder;
using oru::CFRef;
namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, so a caller that depends on the contents must check for that.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file but creates no folders; the parent must exist already.
void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

CFRef<CFStringRef> cfString(const char* text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

CFRef<CFNumberRef> cfNumber(double value) {
  return CFRef<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
}

// What a fresh reader of the file sees: a new instance reads it again.
std::optional<std::string> storedString(const fs::path& file, const char* key) {
  return appkit::UserDefaults(file).stringForKey(key);
}

// Counts direct entries only, which is enough to notice a temporary file left beside the defaults
// file.
size_t entriesIn(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(UserDefaults, EveryKindOfValueSurvivesAFreshRead) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  {
    appkit::UserDefaults defaults(file);
    // This is the next double above 1.375. Written with fewer than 17 significant digits it would
    // come back as 1.375 and fail the exact comparison below.
    defaults.setDouble("scale", 1.3750000000000002);
    defaults.setBool("open", true);
    defaults.setBool("closed", false);
    // The text holds a non-ASCII dash and markup characters. Without escaping in an XML file, the
    // literal &amp; would come back as a bare ampersand.
    EXPECT_TRUE(defaults.setString("text", "AvenirNext \xE2\x80\x94 <b>&amp;</b>"));
    const CFRef<CFStringRef> product = cfString("SORVANTA"), version = cfString("2.8.0");
    const void* keys[] = {product.get()};
    const void* values[] = {version.get()};
    const CFRef<CFDictionaryRef> plugins(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                            &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks));
    EXPECT_TRUE(defaults.setObject("plugins", plugins.get()));
    EXPECT_FALSE(defaults.writeFailed());
  }
  const appkit::UserDefaults again(file);
  EXPECT_EQ(again.doubleForKey("scale"), 1.3750000000000002);
  EXPECT_TRUE(again.boolForKey("open"));
  EXPECT_FALSE(again.boolForKey("closed"));
  // boolForKey also answers false for an absent key; only this line shows that a stored false is
  // really in the file.
  EXPECT_TRUE(again.objectForKey("closed"));
  EXPECT_EQ(again.stringForKey("text"), "AvenirNext \xE2\x80\x94 <b>&amp;</b>");
  const CFRef<CFTypeRef> plugins = again.objectForKey("plugins");
  ASSERT_TRUE(plugins);
  // The cast below is valid only for a dictionary, so a wrong type has to end the test here.
  ASSERT_EQ(CFGetTypeID(plugins.get()), CFDictionaryGetTypeID());
  // The entry is borrowed from the dictionary and stays valid only while plugins holds it.
  const void* entry = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plugins.get()), cfString("SORVANTA").get());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(CFEqual(entry, cfString("2.8.0").get()));
}

TEST(UserDefaults, AbsentOrMistypedValuesGiveNeutralAnswers) {
  TempFolder temp;
  appkit::UserDefaults defaults(temp / "defaults.plist");
  // Text that looks like a number must still read as 0.0 through doubleForKey: values are not
  // converted between kinds. Each loop below leaves out the one key whose kind matches the getter.
  defaults.setString("text", "1.5");
  defaults.setBool("flag", true);
  defaults.setDouble("number", 1.0);
  EXPECT_FALSE(defaults.objectForKey("absent"));
  for (const char* key : {"absent", "text", "flag"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(defaults.doubleForKey(key), 0.0);
  }
  for (const char* key : {"absent", "text", "number"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(defaults.boolForKey(key));
  }
  for (const char* key : {"absent", "flag", "number"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(defaults.stringForKey(key));
  }
}

TEST(UserDefaults, StoredValueIsACopyTheCallerCannotChangeLater) {
  TempFolder temp;
  appkit::UserDefaults defaults(temp / "defaults.plist");
  const CFRef<CFMutableDictionaryRef> mine(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(mine.get(), cfString("a").get(), cfNumber(1).get());
  ASSERT_TRUE(defaults.setObject("dict", mine.get()));
  // Had the store kept the caller's dictionary, this second entry would show up in it and the
  // count below would be 2.
  CFDictionarySetValue(mine.get(), cfString("b").get(), cfNumber(2).get());

  const CFRef<CFTypeRef> stored = defaults.objectForKey("dict");
  ASSERT_TRUE(stored);
  EXPECT_NE(stored.get(), static_cast<CFTypeRef>(mine.get()));
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(stored.get())), 1);
}

TEST(UserDefaults, RemovingAKeyRemovesItFromTheFile) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  appkit::UserDefaults defaults(file);
  defaults.setString("keep", "k");
  defaults.setString("drop", "d");
  defaults.setString("null", "n");
  defaults.removeObject("drop");
  // Setting null acts as a removal and counts as success, unlike a refused value.
  EXPECT_TRUE(defaults.setObject("null", nullptr));
  defaults.removeObject("never there");
  EXPECT_FALSE(defaults.objectForKey("drop"));
  EXPECT_EQ(storedString(file, "keep"), "k");
  EXPECT_FALSE(storedString(file, "drop"));
  EXPECT_FALSE(storedString(file, "null"));
}

// One value the property list cannot hold must not make every later write fail.
TEST(UserDefaults, ValuesTheFileCannotHoldAreRefused) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  appkit::UserDefaults defaults(file);
  // The embedded zero byte needs a creation call with an explicit length; a C string would end
  // after the first letter.
  const UInt8 withNul[] = {'a', 0, 'b'};
  const CFRef<CFStringRef> nulString(
      CFStringCreateWithBytes(kCFAllocatorDefault, withNul, 3, kCFStringEncodingUTF8, false));
  ASSERT_TRUE(nulString);
  // A URL is a valid CF object but not a property-list type, so it tests refusal by type and not
  // by content.
  const CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, cfString("/tmp").get(),
                                                          kCFURLPOSIXPathStyle, true));

  EXPECT_FALSE(defaults.setObject("nul", nulString.get()));
  EXPECT_FALSE(defaults.setString("nul", std::string_view("a\0b", 3)));
  // Keys are held to the same rules as values: no embedded zero here, and no invalid UTF-8 on the
  // next line.
  EXPECT_FALSE(defaults.setString(std::string_view("k\0", 2), "v"));
  EXPECT_FALSE(defaults.setString("\xff", "v"));
  // The byte C3 opens a two-byte UTF-8 sequence, but the parenthesis after it cannot continue one.
  EXPECT_FALSE(defaults.setString("bad", "\xc3("));
  EXPECT_FALSE(defaults.setObject("url", url.get()));
  EXPECT_FALSE(defaults.objectForKey("nul"));
  EXPECT_FALSE(defaults.objectForKey("url"));

  defaults.setString("after", "fine");
  EXPECT_FALSE(defaults.writeFailed());
  EXPECT_EQ(storedString(file, "after"), "fine");
}

TEST(UserDefaults, NonFiniteDoublesRoundTrip) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  {
    appkit::UserDefaults defaults(file);
    defaults.setDouble("nan", std::nan(""));
    defaults.setDouble("inf", -INFINITY);
  }
  const appkit::UserDefaults again(file);
  // NaN compares unequal even to itself, so it needs isnan where the infinity can use plain
  // equality.
  EXPECT_TRUE(std::isnan(again.doubleForKey("nan")));
  EXPECT_EQ(again.doubleForKey("inf"), -INFINITY);
}

TEST(UserDefaults, CorruptFileIsSetAsideAndAFreshOneStarted) {
  // In order: plain text, an empty file, XML cut off after a key, a well-formed list whose root is
  // an array and not a dictionary, and a binary header with no usable body. The last needs its
  // length of 11, 8 header bytes plus 3 zeros, because the zeros would end a C string.
  const std::vector<std::string> corrupt = {
      "not a property list",
      "",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
      std::string("bplist00\0\0\0", 11),
  };
  for (const std::string& contents : corrupt) {
    SCOPED_TRACE(contents);
    // A new folder for each case, so that a file set aside by the previous case cannot satisfy the
    // check for this one.
    TempFolder temp;
    const fs::path file = temp / "defaults.plist";
    writeFile(file, contents);
    {
      appkit::UserDefaults defaults(file);
      EXPECT_FALSE(defaults.objectForKey("a"));
      defaults.setString("fresh", "yes");
      EXPECT_FALSE(defaults.writeFailed());
    }
    // The damaged bytes must be kept unchanged under the new name, so that nothing of the user's
    // is lost.
    EXPECT_EQ(readFile(temp / "defaults.plist.corrupt"), contents);
    EXPECT_EQ(storedString(file, "fresh"), "yes");
  }
}

TEST(UserDefaults, MissingFolderIsCreated) {
  TempFolder temp;
  const fs::path file = temp / "config" / "TORLAV" / "defaults.plist";
  appkit::UserDefaults(file).setBool("flag", true);
  EXPECT_TRUE(appkit::UserDefaults(file).boolForKey("flag"));
}

// The file-size limit makes the temporary file's write fail, for root too.
TEST(UserDefaults, FailedWriteKeepsTheOldFileAndTheValueInMemory) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  appkit::UserDefaults defaults(file);
  defaults.setString("key", "old");
  const std::string before = readFile(file);
  ASSERT_FALSE(before.empty());

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The old file plus 64 bytes still fits, while the 4096-character value cannot. Only the soft
  // limit is lowered, since an unprivileged process could not raise the hard one again.
  small.rlim_cur = before.size() + 64;
  // By default this signal ends the process; ignored, the oversized write returns an error
  // instead. It must be in place before the limit is.
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  defaults.setString("key", std::string(4096, 'n'));
  // Kept in a variable so that the limit is lifted before any expectation runs; the limit holds
  // for the whole process, including a log the test framework may write.
  const bool failed = defaults.writeFailed();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);

  EXPECT_TRUE(failed);
  EXPECT_EQ(defaults.stringForKey("key"), std::string(4096, 'n'));
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(entriesIn(temp.path()), 1u) << "the temporary file is left behind";

  // A later write that succeeds must clear the failure state and bring the file up to date.
  defaults.setString("key", "new");
  EXPECT_FALSE(defaults.writeFailed());
  EXPECT_EQ(storedString(file, "key"), "new");
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
  TempFolder temp;
  const fs::path file = temp / "defaults.plist";
  appkit::UserDefaults defaults(file);
  constexpr int kThreads = 4, kKeys = 10;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. Each thread has
    // its own ten keys, for example thread 2 with k = 3 stores 23 under key23, so no write may
    // replace another.
    writers.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) defaults.setDouble("key" + std::to_string(t * kKeys + k), t * kKeys + k);
    });
  }
  for (std::thread& writer : writers) writer.join();
  const appkit::UserDefaults again(file);
  for (int i = 0; i < kThreads * kKeys; ++i) EXPECT_EQ(again.doubleForKey("key" + std::to_string(i)), i);
}

// Sets or clears an environment variable for one scope.
class ScopedVariable {
 public:
  // The old value is copied before the change, as setenv may invalidate the pointer from getenv.
  // The name is kept as a pointer and must outlive the object. A null value unsets the variable,
  // while an empty string sets it to empty.
  ScopedVariable(const char* name, const char* value) : variable(name) {
    if (const char* old = std::getenv(name)) saved = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { saved ? setenv(variable, saved->c_str(), 1) : unsetenv(variable); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* variable;
  // Empty when the variable was not set before, which is different from having been set to an
  // empty string.
  std::optional<std::string> saved;
};

TEST(UserDefaults, StandardPathFollowsTheXdgConfigFolder) {
  const ScopedVariable home("HOME", "/home/someone");
  struct Case {
    const char* xdg;
    const char* expected;
  };
  const Case cases[] = {
      {"/var/config", "/var/config/TORLAV/defaults.plist"},
      {nullptr, "/home/someone/.config/TORLAV/defaults.plist"},
      {"", "/home/someone/.config/TORLAV/defaults.plist"},
      {"relative/config", "/home/someone/.config/TORLAV/defaults.plist"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    const ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(appkit::UserDefaults::standardPath(), fs::path(c.expected));
  }
}

struct ChildResult {
  // Stays -1 when the child could not be started or did not exit normally, so it matches no real
  // exit code.
  int status = -1;
  std::string output;
};

// Runs the defaults child program with XDG_CONFIG_HOME set to config.
ChildResult runChild(const fs::path& config, std::vector<std::string> args) {
  std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string()};
  for (char** e = environ; *e; ++e) {
    // The inherited setting is dropped, since with two entries of one name it is unclear which the
    // child would read. 16 is the length of the compared prefix, equals sign included.
    if (std::string_view(*e).substr(0, 16) != "XDG_CONFIG_HOME=") environment.emplace_back(*e);
  }
  args.insert(args.begin(), ORU_DEFAULTS_CHILD);
  // These arrays point into the strings of args and environment, so neither vector may change from
  // here until the spawn.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ORU_DEFAULTS_CHILD, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds the write end open, the read loop below would never see the end of the
  // output. Closing it also lets the loop finish at once when the spawn failed.
  close(pipeEnds[1]);
  ChildResult result;
  char buffer[4096];
  // The output is drained before waiting: a child blocked on a full pipe would not exit, and
  // waitpid would hang.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
  close(pipeEnds[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(UserDefaults, StandardDefaultsSurviveANewProcess) {
  TempFolder temp;
  EXPECT_EQ(runChild(temp.path(), {"path"}).output, (temp / "TORLAV" / "defaults.plist").string());
  // Exit code 3 means no stored value, so the 1.25 read later can only come from the set in
  // between.
  EXPECT_EQ(runChild(temp.path(), {"get", "TORLAV.sorvanta.uiScale"}).status, 3);
  EXPECT_EQ(runChild(temp.path(), {"set", "TORLAV.sorvanta.uiScale", "1.25"}).status, 0);
  const ChildResult read = runChild(temp.path(), {"get", "TORLAV.sorvanta.uiScale"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "1.25");
}

TEST(UserDefaults, CorruptStandardFileIsNotFatal) {
  TempFolder temp;
  fs::create_directories(temp / "TORLAV");
  writeFile(temp / "TORLAV" / "defaults.plist", "\x01\x02 garbage");
  // Reading a damaged file must look like having no value, not like a crash, which would give -1.
  EXPECT_EQ(runChild(temp.path(), {"get", "anything"}).status, 3);
  EXPECT_EQ(runChild(temp.path(), {"set", "key", "value"}).status, 0);
  EXPECT_EQ(runChild(temp.path(), {"get", "key"}).output, "value");
  EXPECT_TRUE(fs::exists(temp / "TORLAV" / "defaults.plist.corrupt"));
}

}  // namespace
