// The update check end to end against a real HTTP server on 127.0.0.1: what gets stored from a manifest,
// bodies that are not one, statuses, time-outs, refused connections, redirects, the once-per-process rule,
// the 12-hour throttle and the environment override, the results arriving through the main queue, and the
// switch that turns the check off (and, traced with strace in a process of its own, makes check() start
// no thread, look up no name and connect nowhere). The standard user defaults live in a temporary folder
// for the whole test program.
#include "ChildProgram.h"
#include "TempFolder.h"
#include "TestServer.h"
#include "UpdateCheckProbe.h"

#include <UpdateCheck.h>
#include <UpdateCheckDetail.h>

#include <AppKit/UserDefaults.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <oru/CFRef.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using oru::CFRef;
using update_test::answer;
using update_test::redirect;
using update_test::TestServer;
namespace update = oru::ui::update;

// The keys the check's result is stored under. clearStored() lists all four, so a key added here
// has to be added there as well, or it would carry over from one test to the next.
constexpr const char* kLatest = "TORLAV.update.latest";
constexpr const char* kUrl = "TORLAV.update.url";
constexpr const char* kCheckedAt = "TORLAV.update.checkedAt";
constexpr const char* kPlugins = "TORLAV.update.plugins";

// Points the standard defaults at a temporary folder before anything reads them, and keeps the test
// requests away from any proxy.
class DefaultsEnvironment : public testing::Environment {
 public:
  // GoogleTest runs this before the SetUp of the first test, and so before a fixture touches
  // defaults(). Both spellings of the proxy variable are set because programs differ in which one
  // they read.
  void SetUp() override {
    folder.emplace("oru-update");
    setenv("XDG_CONFIG_HOME", folder->path().c_str(), 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
  }
  void TearDown() override { folder.reset(); }

 private:
  std::optional<oru::test::TempFolder> folder;
};

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new DefaultsEnvironment);

appkit::UserDefaults& defaults() { return appkit::UserDefaults::standard(); }

CFRef<CFDictionaryRef> dictionary(const std::map<std::string, std::string>& entries) {
  // The type callbacks make the dictionary retain its keys and values, so they stay alive in it
  // after k and v go out of scope in the loop below.
  CFRef<CFMutableDictionaryRef> result(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (const auto& [key, value] : entries) {
    const CFRef<CFStringRef> k(CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8));
    const CFRef<CFStringRef> v(CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8));
    CFDictionarySetValue(result.get(), k.get(), v.get());
  }
  return CFRef<CFDictionaryRef>(result.release());
}

// The stored plugins dictionary as a map of its string entries; nothing when it is absent.
std::optional<std::map<std::string, std::string>> storedPlugins() {
  const CFRef<CFTypeRef> value = defaults().objectForKey(kPlugins);
  if (!value || CFGetTypeID(value.get()) != CFDictionaryGetTypeID()) return std::nullopt;
  const auto* dict = static_cast<CFDictionaryRef>(value.get());
  // The declaration order matters: values takes its size from keys, which must exist by then.
  // CFDictionaryGetKeysAndValues fills both arrays in the same order, so index i names one entry
  // in each.
  std::vector<const void*> keys(CFDictionaryGetCount(dict)), values(keys.size());
  CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  std::map<std::string, std::string> result;
  for (size_t i = 0; i < keys.size(); ++i) {
    char key[256], text[256];
    if (CFGetTypeID(values[i]) != CFStringGetTypeID()) continue;
    CFStringGetCString(static_cast<CFStringRef>(keys[i]), key, sizeof key, kCFStringEncodingUTF8);
    CFStringGetCString(static_cast<CFStringRef>(values[i]), text, sizeof text, kCFStringEncodingUTF8);
    result[key] = text;
  }
  return result;
}

// Holds an environment variable for one scope. The destructor unsets it and does not bring back an
// earlier value. Only the pointer to the name is kept, so the name has to outlive the object; the
// callers pass string literals.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : variable(name) { setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { unsetenv(variable); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* variable;
};

// Each test starts as a new process would: no check started, nothing stored, the manifest on the server.
class UpdateCheck : public testing::Test {
 protected:
  void SetUp() override {
    // An address inherited from the shell would otherwise replace the test server's. The server
    // member is constructed before SetUp runs, so its port is already known when url() is called
    // below.
    unsetenv("ORU_UPDATE_URL");
    clearStored();
    update::detail::resetForTesting();
    update::detail::setManifestURLForTesting(server.url());
  }
  void TearDown() override {
    // Waiting comes before draining: a request still running could post its result after the queue
    // was emptied, and the next test would then find it in its defaults. The fixture's server is
    // still alive here, as members are destroyed only after TearDown.
    EXPECT_TRUE(update::detail::waitUntilIdleForTesting(30s));
    drainMainQueue();
    update::detail::setManifestURLForTesting("");
    update::detail::setTimeoutForTesting(0ms);
    unsetenv("ORU_UPDATE_URL");
  }

  static void clearStored() {
    for (const char* key : {kLatest, kUrl, kCheckedAt, kPlugins}) defaults().removeObject(key);
  }
  static void drainMainQueue() {
    // The limit of 100 passes keeps work that posts more work from holding a test for ever;
    // normally the loop ends at the first call that has nothing to run.
    for (int i = 0; i < 100 && oru_dispatch_drain_main_queue() > 0; ++i) {
    }
  }
  // A new process's check: start it, wait for the request to end, run what it posted.
  void runCheck() {
    // Without the reset, the once-per-process rule would turn a second runCheck() in the same test
    // into a call that asks nothing.
    update::detail::resetForTesting();
    update::check();
    // A failure here leaves only this helper. The calling test goes on with its own expectations,
    // and TearDown waits once more.
    ASSERT_TRUE(update::detail::waitUntilIdleForTesting(30s));
    drainMainQueue();
  }
  static void storeCheckedHoursAgo(double hours, bool withPlugins) {
    // The stored time is in seconds: 11 hours ago is now minus 39600, and a negative value lies
    // ahead, so -1 gives a time 3600 seconds in the future.
    defaults().setDouble(kCheckedAt, CFAbsoluteTimeGetCurrent() - hours * 3600);
    if (withPlugins) defaults().setObject(kPlugins, dictionary({{"SORVANTA", "2.7.2"}}).get());
  }

  TestServer server;
};

// Parts are compared as numbers from left to right, so 2.10 is newer than 2.7.2 because 10 is
// greater than 7, although "10" sorts before "7" as text. Missing parts count as zero, which makes
// 2.7 and 2.7.0 equal, and equal versions are not newer.
TEST(UpdateVersions, IsNewerComparesPartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Letters do not decide: 2.7b is not newer than 2.7a, while 2.8beta beats 2.7.9 by its 8. An
  // empty part counts as zero, so 1..2 beats 1.0.1 only at the third part, 2 against 1. The
  // 23-digit number does not fit into 64 bits; the other side is one below the 64-bit maximum, so
  // a parser that clamps at the maximum still gets the expected answer.
  const Case cases[] = {
      {"2.10", "2.7.2", true},   {"2.7.2", "2.7.2", false}, {"2.7.2.1", "2.7.2", true},
      {"2.7", "2.7.0", false},   {"3", "2.9.9", true},      {"2.7.1", "2.7.2", false},
      {"2.7.0", "2.7", false},   {"10", "9", true},         {"2.7b", "2.7a", false},
      {"2.8beta", "2.7.9", true}, {"", "0.0", false},       {"x", "0", false},
      {"1..2", "1.0.1", true},   {"99999999999999999999999", "18446744073709551614", true},
      {"2.7.2", "2.10", false},  {"v3", "2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(update::isNewer(c.a, c.b), c.newer);
  }
}

// Once a products dictionary is stored, only this product's entry counts: a general 9.0 beside an
// entry of 2.7.2 announces nothing. The general version is used only when there is no such
// dictionary. The expected results need a running version of at least 2.7.2 and below 2.8.
TEST_F(UpdateCheck, AvailableAnnouncesTheProductsEntryWhenThereIsOne) {
  struct Case {
    const char* name;
    std::optional<std::string> latest;
    std::optional<std::map<std::string, std::string>> plugins;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"general version only", "2.8.0", std::nullopt, "2.8.0"},
      {"products without this one", "9.0", std::map<std::string, std::string>{{"OTHER", "3.0"}}, std::nullopt},
      {"this product current", "9.0", std::map<std::string, std::string>{{"SORVANTA", "2.7.2"}}, std::nullopt},
      {"this product newer", "1.0", std::map<std::string, std::string>{{"SORVANTA", "2.8"}}, "2.8"},
      {"product entry without general", std::nullopt, std::map<std::string, std::string>{{"SORVANTA", "3"}}, "3"},
      {"general version current", "2.7.2", std::nullopt, std::nullopt},
      {"general version older", "2.7.1", std::nullopt, std::nullopt},
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, as a products dictionary left by the one before would hide the
    // general version of the next.
    clearStored();
    if (c.latest) defaults().setString(kLatest, *c.latest);
    if (c.plugins) defaults().setObject(kPlugins, dictionary(*c.plugins).get());
    EXPECT_EQ(update::available(), c.expected);
  }

  // Values of the wrong type count as absent.
  clearStored();
  defaults().setDouble(kLatest, 9);
  EXPECT_EQ(update::available(), std::nullopt);
  defaults().setString(kLatest, "2.8.0");
  // Text under the products key is not a dictionary, so it does not hide the general version, and
  // 2.8.0 is announced.
  defaults().setString(kPlugins, "not a dictionary");
  EXPECT_EQ(update::available(), "2.8.0");
  const CFRef<CFMutableDictionaryRef> numeric(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  double nine = 9;
  const CFRef<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &nine));
  CFDictionarySetValue(numeric.get(), CFSTR("SORVANTA"), number.get());
  defaults().setObject(kPlugins, numeric.get());
  // The general 2.8.0 is still stored from above, yet nothing is announced: this is a real
  // dictionary, so it takes over, and its entry for the product is a number rather than text.
  EXPECT_EQ(update::available(), std::nullopt);
}

TEST_F(UpdateCheck, PageURLIsTheStoredPageOnlyWhenItIsHttps) {
  struct Case {
    const char* stored;
    bool used;
  };
  const Case cases[] = {
      {"https://torlav.example/download/sorvanta?from=2.7.2#latest", true},
      {"https://[::1]:8443/page", true},
      {"http://torlav.example/download/", false},
      {"HTTPS://torlav.example/download/", false},
      {"ftp://torlav.example/", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"https://", false},
      {"https:torlav.example", false},
      {"https://torlav.example/a b", false},
      {" https://torlav.example/", false},
      {"https://torlav.example/\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    defaults().setString(kUrl, c.stored);
    EXPECT_EQ(update::pageURL(), c.used ? std::string(c.stored) : std::string(ORU_UPDATE_PAGE_URL));
  }
  defaults().removeObject(kUrl);
  EXPECT_EQ(update::pageURL(), ORU_UPDATE_PAGE_URL);
  // A value that is not text is treated like a missing one.
  defaults().setBool(kUrl, true);
  EXPECT_EQ(update::pageURL(), ORU_UPDATE_PAGE_URL);
}

TEST_F(UpdateCheck, ManifestIsStoredAndAnnounced) {
  // The manifest also carries an unknown key and two products whose values are not text; none of
  // these may keep the rest from being stored. storedPlugins() passes over values that are not
  // strings, so the map compared below holds the two text entries.
  server.reply(answer(200, R"({"version": "2.8.0", "url": "https://torlav.example/get", "extra": [1, {"a": 2}],
                  "plugins": {"SORVANTA": "2.9.0", "OTHER": "1.0", "NUMBER": 5, "NESTED": {"x": "y"}}})"));
  const std::uint32_t before = update::generation();
  const double start = CFAbsoluteTimeGetCurrent();
  runCheck();

  // One manifest raises the counter by exactly one, although it writes four keys.
  EXPECT_EQ(update::generation(), before + 1);
  EXPECT_EQ(defaults().stringForKey(kLatest), "2.8.0");
  EXPECT_EQ(defaults().stringForKey(kUrl), "https://torlav.example/get");
  EXPECT_EQ(storedPlugins(), (std::map<std::string, std::string>{{"OTHER", "1.0"}, {"SORVANTA", "2.9.0"}}));
  const double checkedAt = defaults().doubleForKey(kCheckedAt);
  // The stored time has to fall between the clock read before the check and the one read now.
  EXPECT_GE(checkedAt, start);
  EXPECT_LE(checkedAt, CFAbsoluteTimeGetCurrent());
  // The product's own 2.9.0 is announced, not the general 2.8.0.
  EXPECT_EQ(update::available(), "2.9.0");
  EXPECT_EQ(update::pageURL(), "https://torlav.example/get");

  ASSERT_EQ(server.requests(), 1);
  const std::string head = server.heads().at(0);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(head.rfind("GET /version.json HTTP/1.1\r\n", 0), 0u) << head;
  // The server cuts the head just before its blank line, so the last header has no line end after
  // it. The search therefore asks for a line end only in front of the name.
  EXPECT_NE(head.find("\r\nCache-Control: no-cache"), std::string::npos) << head;
}

TEST_F(UpdateCheck, ResultIsStoredOnlyWhenTheMainQueueRuns) {
  server.reply(answer(200, R"({"version": "2.8.0"})"));
  const std::uint32_t before = update::generation();
  update::check();
  ASSERT_TRUE(update::detail::waitUntilIdleForTesting(30s));
  // The wait covers the request but not the work it posted. Until the main queue is drained,
  // neither the counter nor the defaults may change.
  EXPECT_EQ(update::generation(), before);
  EXPECT_FALSE(defaults().objectForKey(kLatest));
  drainMainQueue();
  EXPECT_EQ(update::generation(), before + 1);
  EXPECT_EQ(defaults().stringForKey(kLatest), "2.8.0");
}

TEST_F(UpdateCheck, ManifestWithoutUrlKeepsThePageAndWithoutPluginsDropsThem) {
  defaults().setString(kUrl, "https://torlav.example/old");
  defaults().setObject(kPlugins, dictionary({{"SORVANTA", "2.9"}}).get());
  // Both optional fields have the wrong type here, a number and an array, and count as missing.
  // The two are handled differently: the old page stays, while the old products are removed. Had
  // they stayed, available() would announce their 2.9 instead of 3.0.
  server.reply(answer(200, R"({"version": "3.0", "url": 7, "plugins": ["SORVANTA", "4.0"]})"));
  runCheck();
  EXPECT_EQ(defaults().stringForKey(kLatest), "3.0");
  EXPECT_EQ(defaults().stringForKey(kUrl), "https://torlav.example/old");
  EXPECT_FALSE(defaults().objectForKey(kPlugins));
  EXPECT_EQ(update::available(), "3.0");
}

// Any body that parses as an object with a text "version" counts, whatever the status.
TEST_F(UpdateCheck, StatusIsNotLookedAt) {
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    // Without this, the version stored in the 404 pass would satisfy the expectation of the 500
    // pass.
    clearStored();
    server.reply(answer(status, R"({"version": "2.8.1"})"));
    runCheck();
    EXPECT_EQ(defaults().stringForKey(kLatest), "2.8.1");
  }
}

TEST_F(UpdateCheck, BodiesThatAreNotAManifestStoreNothing) {
  // 100000 nested arrays: a parser that recurses once per level without a limit could run out of
  // stack on them.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // Besides wrong shapes and types, the list has versions with an escaped NUL, a raw control byte
  // and bytes that are not UTF-8, and objects with text after them or without their closing brace.
  // The second deep body hides the nesting in a field beside a version of the wrong type.
  const std::string bodies[] = {
      "",
      "not json",
      "[\"version\", \"2.8\"]",
      "\"2.8.0\"",
      "{}",
      "{\"version\": 3}",
      "{\"version\": null, \"url\": \"https://torlav.example/\"}",
      "{\"version\": \"2.8\"} trailing",
      "{\"version\": \"2\\u00008\"}",
      "{\"version\": \"2.8\x01\"}",
      "{\"version\": \"\xff\xfe\"}",
      "{\"version\": \"2.8\"",
      deep,
      "{\"plugins\": " + deep + ", \"version\": 5}",
      "{\"version\": \"2.8\", \"pad\": \"" + std::string(1100000, ' ') + "\"}",  // over the size limit
  };
  const std::uint32_t before = update::generation();
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    const int requestsBefore = server.requests();
    server.reply(answer(200, body));
    runCheck();
    // Shows that the body really was fetched; without a request the store would be empty as well
    // and the next expectations would prove nothing.
    EXPECT_EQ(server.requests(), requestsBefore + 1);
    EXPECT_FALSE(defaults().objectForKey(kLatest));
    // With no time stored, a bad answer does not start the throttle, so the next process may ask
    // again.
    EXPECT_FALSE(defaults().objectForKey(kCheckedAt));
  }
  EXPECT_EQ(update::generation(), before);
}

TEST_F(UpdateCheck, ServerThatNeverAnswersTimesOut) {
  // Far shorter than the 10 s wait below, so the wait can succeed only if the check's own time-out
  // ends the request.
  update::detail::setTimeoutForTesting(300ms);
  server.reply(update_test::silence());
  update::check();
  EXPECT_TRUE(update::detail::waitUntilIdleForTesting(10s)) << "the time-out did not end the request";
  drainMainQueue();
  // The server counts a request once its head has arrived, so the time-out struck while waiting
  // for the answer and not while connecting.
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(defaults().objectForKey(kLatest));
  EXPECT_FALSE(defaults().objectForKey(kCheckedAt));
}

TEST_F(UpdateCheck, RefusedConnectionStoresNothing) {
  // Nothing listens on this port, so the connection is refused at once and no time-out is
  // involved.
  update::detail::setManifestURLForTesting("http://127.0.0.1:" + std::to_string(update_test::closedPort()) +
                                           "/version.json");
  runCheck();
  EXPECT_FALSE(defaults().objectForKey(kLatest));
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(UpdateCheck, RedirectsAreFollowedAFewTimesOnly) {
  server.reply("/version.json", redirect(server.url("/moved")));
  server.reply("/moved", redirect(server.url("/final.json")));
  server.reply("/final.json", answer(200, R"({"version": "2.9"})"));
  runCheck();
  EXPECT_EQ(defaults().stringForKey(kLatest), "2.9");
  // One request each for /version.json, /moved and /final.json.
  EXPECT_EQ(server.requests(), 3);

  // Removes the 2.9 stored above, which would make the expectation of an empty store fail after
  // the loop.
  clearStored();
  // The path redirects to itself, so each redirect followed shows up as one more request on the
  // server.
  server.reply("/loop", redirect(server.url("/loop")));
  update::detail::setManifestURLForTesting(server.url("/loop"));
  const int before = server.requests();
  runCheck();
  EXPECT_FALSE(defaults().objectForKey(kLatest));
  EXPECT_GT(server.requests(), before);
  // The bounds leave room for one to five requests, so the exact limit can change within them
  // without breaking the test.
  EXPECT_LE(server.requests(), before + 5);
}

TEST_F(UpdateCheck, RunsOncePerProcess) {
  server.reply(answer(200, R"({"version": "2.8.0"})"));
  update::check();
  // The second call may come while the first request is still running, the third after its result
  // was stored. This manifest has no products, so the throttle would not hold the third call back;
  // only the once-per-process rule does.
  update::check();
  ASSERT_TRUE(update::detail::waitUntilIdleForTesting(30s));
  drainMainQueue();
  update::check();
  ASSERT_TRUE(update::detail::waitUntilIdleForTesting(30s));
  drainMainQueue();
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(UpdateCheck, RecentResultWithProductsThrottlesTheCheck) {
  struct Case {
    const char* name;
    double hoursAgo;
    bool plugins;
    bool environment;
    bool asks;
  };
  // The check is skipped only when the last one is less than 12 hours old and not in the future,
  // products are stored, and the address does not come from the environment. The 12-hour case is
  // past the limit by the time check() runs, since the clock moves on after the time is stored.
  // The 1.0 / 60 is one minute in hours.
  const Case cases[] = {
      {"11 h ago", 11, true, false, false},
      {"12 h ago", 12, true, false, true},
      {"11 h ago, no products stored", 11, false, false, true},
      {"11 h ago, address from the environment", 11, true, true, true},
      {"a minute ago, address from the environment", 1.0 / 60, true, true, true},
      {"checked in the future", -1, true, false, true},
  };
  server.reply(answer(200, R"({"version": "2.8.0", "plugins": {"SORVANTA": "2.8.0"}})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearStored();
    storeCheckedHoursAgo(c.hoursAgo, c.plugins);
    // Empty unless the case needs the variable; leaving the loop body unsets it, so it cannot
    // reach the next case.
    std::optional<ScopedVariable> variable;
    if (c.environment) variable.emplace("ORU_UPDATE_URL", server.url());
    const int before = server.requests();
    runCheck();
    EXPECT_EQ(server.requests(), before + (c.asks ? 1 : 0));
    // storeCheckedHoursAgo() writes no version, so finding one here means that this pass fetched
    // and stored it.
    EXPECT_EQ(defaults().objectForKey(kLatest).get() != nullptr, c.asks);
  }
}

TEST_F(UpdateCheck, EnvironmentVariableReplacesTheManifestAddress) {
  TestServer other;
  other.reply(answer(200, R"({"version": "4.0"})"));
  server.reply(answer(200, R"({"version": "3.0"})"));
  {
    // The inner scope unsets the variable before the loop below sets it to other values.
    const ScopedVariable variable("ORU_UPDATE_URL", other.url("/elsewhere.json"));
    runCheck();
  }
  EXPECT_EQ(server.requests(), 0);
  ASSERT_EQ(other.requests(), 1);
  // The space after the path makes this match the whole request target and not just its beginning.
  EXPECT_EQ(other.heads().at(0).rfind("GET /elsewhere.json ", 0), 0u);
  EXPECT_EQ(defaults().stringForKey(kLatest), "4.0");

  // An address that is no URL ends the check before any request.
  for (const char* text : {"", "not a url", "file:///etc/passwd", "http://127.0.0.1:1/a b"}) {
    SCOPED_TRACE(text);
    const ScopedVariable variable("ORU_UPDATE_URL", text);
    runCheck();
  }
  // An unusable address in the variable is not replaced by the one given to
  // setManifestURLForTesting(); that would have reached this server and raised its count.
  // runCheck() resets the process mark each time, so the once-per-process rule is not what kept
  // these checks quiet.
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(other.requests(), 1);
}

TEST(UpdateSwitch, OnlyTheOffWordsSwitchTheCheckOff) {
  struct Case {
    const char* value;  // nullptr: the variable is not set
    bool off;
  };
  // The off words match in upper or lower case, but only as the whole value: "00", "offline", and
  // a 0 with a space before or after it all leave the check on.
  const Case cases[] = {
      {"0", true},     {"off", true},   {"OFF", true},   {"No", true},     {"false", true}, {"FALSE", true},
      {nullptr, false}, {"", false},    {"1", false},    {"on", false},    {"yes", false},  {"true", false},
      {"00", false},   {" 0", false},   {"0 ", false},   {"-0", false},    {"offline", false}, {"nope", false},
  };
  for (const Case& c : cases) {
    // A std::string cannot be built from a null pointer, so the unset case gets a label of its
    // own.
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
    EXPECT_EQ(update::isSwitchedOff(c.value), c.off);
  }
}

TEST_F(UpdateCheck, SwitchedOffItAsksNothingAndALaterPanelSeesTheSwitchAsItIsThen) {
  // A server that never answers: a request, once started, would stay in flight for the whole time-out.
  server.reply(update_test::silence());
  const ScopedVariable address("ORU_UPDATE_URL", server.url());  // no throttle either
  for (const char* value : {"0", "off", "False"}) {
    SCOPED_TRACE(value);
    const ScopedVariable off("ORU_UPDATE_CHECK", value);
    // Clears the process mark, so that only the switch can be what keeps check() from asking.
    update::detail::resetForTesting();
    update::check();
    // The count of requests in flight goes up before check() returns: none means none was started.
    EXPECT_TRUE(update::detail::waitUntilIdleForTesting(0ms));
    drainMainQueue();
  }
  EXPECT_EQ(server.requests(), 0);
  EXPECT_FALSE(defaults().objectForKey(kLatest));
  EXPECT_FALSE(defaults().objectForKey(kCheckedAt));

  // Switched on again, the next panel of the same process checks: switched off, nothing counted as done.
  server.reply(answer(200, R"({"version": "2.8.0"})"));
  // There is no reset before this call. The last one came before the last switched-off check, so a
  // request is made only if that check left the process unmarked.
  update::check();
  ASSERT_TRUE(update::detail::waitUntilIdleForTesting(30s));
  drainMainQueue();
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(defaults().stringForKey(kLatest), "2.8.0");
}

TEST_F(UpdateCheck, OtherValuesOfTheSwitchLeaveItOn) {
  server.reply(answer(200, R"({"version": "2.8.0"})"));
  for (const char* value : {"1", "", "yes"}) {
    SCOPED_TRACE(std::string("\"") + value + "\"");
    // Each pass has to store the version itself, or the one from the pass before would meet the
    // last expectation.
    clearStored();
    const ScopedVariable on("ORU_UPDATE_CHECK", value);
    const int before = server.requests();
    runCheck();
    EXPECT_EQ(server.requests(), before + 1);
    EXPECT_EQ(defaults().stringForKey(kLatest), "2.8.0");
  }
}

// The probe in a process of its own under strace, with its own user defaults, with this process's
// environment changed by overrides (NAME=VALUE). The leak checker cannot run under a tracer.
class UpdateCheckTrace : public testing::Test {
 protected:
  // When status is negative, traceProbe() returns before it reads the files, and trace and err
  // stay empty.
  struct Run {
    int status = -1;
    std::string trace;  // every system call of every thread, one a line
    std::string err;
  };

  Run traceProbe(const std::string& strace, const std::vector<std::string>& overrides) {
    std::vector<std::string> environment = oru::test::environmentWithoutLeakCheck();
    // Only the overrides speak to the check, and the user defaults are the test's own.
    std::erase_if(environment, [](const std::string& variable) {
      return variable.starts_with("ORU_UPDATE_") || variable.starts_with("XDG_CONFIG_HOME=");
    });
    // Added after the inherited entry was erased, so the environment holds this name just once and
    // the probe cannot reach the user's own defaults.
    environment.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    environment.push_back("no_proxy=localhost,127.0.0.1,::1");
    environment.push_back("NO_PROXY=localhost,127.0.0.1,::1");
    environment.insert(environment.end(), overrides.begin(), overrides.end());

    const std::string trace = (dir / "trace").string(), err = (dir / "err").string();
    Run run;
    // -f follows new threads and processes, so calls made outside the probe's main thread are
    // recorded too. -s 256 prints strings up to that length, which keeps the markers and file
    // paths whole. -o keeps the trace apart from the probe's own error output.
    run.status = oru::test::runProgram({strace, "-f", "-qq", "-s", "256", "-o", trace, ORU_UPDATE_PROBE}, environment,
                                       dir / "out", err);
    if (run.status < 0) return run;
    run.trace = oru::test::readText(trace);
    run.err = oru::test::readText(err);
    // Each run writes to the same name, so removing the file keeps a later run from reading this
    // trace.
    std::filesystem::remove(trace);
    return run;
  }

  // The whole lines after the one holding the begin marker, up to the one holding until (empty: to the
  // end of the trace).
  static std::string after(const std::string& trace, const std::string& until = {}) {
    // start is the newline that ends the marker's line, and end becomes the newline just before
    // the line that holds until. For the lines BEGIN, x, END the result is x with its newline.
    // When END directly follows BEGIN, both positions are the same newline, the length is 0 and
    // the result is empty, which is how a call that did nothing shows up.
    const size_t marker = trace.find(update_test::kProbeBeginMarker);
    const size_t start = marker == std::string::npos ? marker : trace.find('\n', marker);
    if (start == std::string::npos) return {};
    size_t end = until.empty() ? std::string::npos : trace.find(until, start);
    if (end != std::string::npos) end = trace.rfind('\n', end);  // where the line holding it begins
    return trace.substr(start + 1, end == std::string::npos ? end : end - start);
  }

  static bool hasAny(const std::string& text, std::initializer_list<const char*> needles) {
    for (const char* needle : needles)
      if (text.find(needle) != std::string::npos) return true;
    return false;
  }

  const oru::test::TempFolder dir{"oru-update-trace"};
  TestServer server;
};

// A run with the check on serves as the control: it must show a new thread and a connection before
// the runs with the check off may count their absence as success. All the runs get the same
// address, so only the switch differs.
TEST_F(UpdateCheckTrace, SwitchedOffCheckStartsNoThreadLooksUpNoNameAndConnectsNowhere) {
  const std::string strace = oru::test::findProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  server.reply(answer(200, R"({"version": "2.8.0"})"));
  // A name rather than an address, as the manifest's is.
  const std::string address = "ORU_UPDATE_URL=http://localhost:" + std::to_string(server.port()) + "/version.json";

  // Switched on first, so that a trace that cannot see a request cannot pass for a switch that works.
  const Run on = traceProbe(strace, {address});
  // Without the marker the trace does not even show the probe's first write, as where tracing is
  // not permitted. That says nothing about the check, so the test is skipped and not failed.
  if (on.trace.find(update_test::kProbeBeginMarker) == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here (status " << on.status << "): " << on.err.substr(0, on.err.find('\n'));
  }
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(server.requests(), 1);
  // Only the start of the thread is expected between the markers. The connection may come after
  // check() has returned, so it is looked for in everything that follows the begin marker.
  const std::string onCall = after(on.trace, update_test::kProbeEndMarker);
  EXPECT_TRUE(hasAny(onCall, {"clone(", "clone3("})) << "no thread started by check():\n" << onCall;
  const std::string onRest = after(on.trace);
  EXPECT_TRUE(hasAny(onRest, {"connect("})) << onRest;

  for (const char* value : {"ORU_UPDATE_CHECK=0", "ORU_UPDATE_CHECK=off"}) {
    SCOPED_TRACE(value);
    const Run off = traceProbe(strace, {address, value});
    ASSERT_EQ(off.status, 0) << off.err;
    // If the end marker were absent, after() would run on to the end of the trace and the
    // comparison below would cover more than the call.
    ASSERT_NE(off.trace.find(update_test::kProbeEndMarker), std::string::npos) << off.trace;
    // check() returned without a single system call: no thread, so nothing can look a name up later.
    EXPECT_EQ(after(off.trace, update_test::kProbeEndMarker), "");
    // Reaches past check() through the probe's wait and queue drain to its exit, so work put off
    // until later would show as well. The files listed are ones the C library reads when it looks
    // up a host name.
    const std::string rest = after(off.trace);
    EXPECT_FALSE(hasAny(rest, {"clone(", "clone3(", "socket(", "connect(", "/etc/hosts", "/etc/resolv.conf",
                               "/etc/nsswitch.conf", "/etc/gai.conf"}))
        << rest;
  }
  // Still the one request from the run with the check on; neither run with it off added another.
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
