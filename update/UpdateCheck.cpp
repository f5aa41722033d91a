// The check itself: the decision to ask (unless switched off, once per process, throttled), the request
// on a detached background thread, and the result stored in the user defaults on the main queue.
//
// The worker touches no shared state but the in-flight record below. At process exit a handler cancels a
// request still running and waits briefly for it, so the TLS library is not torn down under it.
#include "UpdateCheck.h"
#include "UpdateCheckDetail.h"

#include "Manifest.h"
#include "ManifestRequest.h"

#include <AppKit/UserDefaults.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <oru/CFRef.h>

#include <Product.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace oru::ui::update {

namespace {

using namespace std::chrono_literals;

// The stored results, under the product's user-defaults prefix.
const std::string kLatestKey = std::string(contract::kProduct.defaultsPrefix) + "update.latest";
const std::string kUrlKey = std::string(contract::kProduct.defaultsPrefix) + "update.url";
const std::string kCheckedAtKey = std::string(contract::kProduct.defaultsPrefix) + "update.checkedAt";
const std::string kPluginsKey = std::string(contract::kProduct.defaultsPrefix) + "update.plugins";
constexpr const char* kUrlVariable = "ORU_UPDATE_URL";
constexpr const char* kSwitchVariable = "ORU_UPDATE_CHECK";
// The values of the switch that mean off, compared without regard to case.
constexpr std::array<std::string_view, 4> kOffValues{"0", "off", "no", "false"};

constexpr const char* kManifestURL = contract::kProduct.manifestURL;
constexpr const char* kPageURL = contract::kProduct.pageURL;
constexpr const char* kProductKey = contract::kProduct.updateProductKey;
constexpr const char* kRunningVersion = contract::kProduct.version;

constexpr double kThrottleSeconds = 12 * 60 * 60;
constexpr std::chrono::milliseconds kTimeout = 15s;
// How long process exit waits for a cancelled request to notice.
constexpr std::chrono::milliseconds kExitWait = 2s;

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
std::atomic<std::uint32_t> gGeneration{0};
std::atomic<bool> gStarted{false};

// Test overrides; main thread.
std::chrono::milliseconds gTimeout = kTimeout;
std::string gManifestURL = kManifestURL;

// Requests in flight, shared with the workers. Never destroyed: a worker may finish during exit.
struct Flights {
  std::mutex lock;
  std::condition_variable idle;
  int running = 0;
  std::atomic<bool> cancel{false};
};

Flights& flights() {
  static auto* instance = new Flights;
  return *instance;
}

bool waitUntilIdle(std::chrono::milliseconds limit) {
  Flights& f = flights();
  std::unique_lock<std::mutex> guard(f.lock);
  return f.idle.wait_for(guard, limit, [&] { return f.running == 0; });
}

void cancelAtExit() {
  flights().cancel = true;
  waitUntilIdle(kExitWait);
}

// curl's global state is set up once, on the main thread, before any worker uses it, and never torn
// down; the exit handler is registered after it so that it runs before the TLS library's own.
void prepareNetwork() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(&cancelAtExit);
  });
}

CFRef<CFStringRef> makeString(const std::string& text) {
  return CFRef<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                    static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::optional<std::string> textOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  const auto* string = static_cast<CFStringRef>(value);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (size < 0) return std::nullopt;
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), size + 1, kCFStringEncodingUTF8)) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

CFRef<CFDictionaryRef> makeDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
  CFRef<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!dictionary) return {};
  for (const auto& [key, value] : entries) {
    const CFRef<CFStringRef> name = makeString(key);
    const CFRef<CFStringRef> text = makeString(value);
    if (name && text) CFDictionarySetValue(dictionary.get(), name.get(), text.get());
  }
  return CFRef<CFDictionaryRef>(dictionary.release());
}

// On the main queue: the manifest's answer goes into the defaults, then views learn of it.
void storeResult(void* context) {
  const std::unique_ptr<Manifest> manifest(static_cast<Manifest*>(context));
  try {
    appkit::UserDefaults& defaults = appkit::UserDefaults::standard();
    defaults.setString(kLatestKey, manifest->version);
    if (manifest->url) defaults.setString(kUrlKey, *manifest->url);
    if (manifest->plugins) {
      if (const CFRef<CFDictionaryRef> plugins = makeDictionary(*manifest->plugins)) {
        defaults.setObject(kPluginsKey, plugins.get());
      }
    } else {
      defaults.removeObject(kPluginsKey);
    }
    defaults.setDouble(kCheckedAtKey, CFAbsoluteTimeGetCurrent());
  } catch (...) {
    // Out of memory while storing: the counter still moves, and views show what did get stored.
  }
  gGeneration.fetch_add(1);
}

void runRequest(const std::string& url, const RequestLimits& limits) {
  Flights& f = flights();
  try {
    if (const std::optional<std::string> body = fetchDocument(url, limits, f.cancel)) {
      if (std::optional<Manifest> manifest = parseManifest(*body); manifest && !f.cancel) {
        dispatch_async_f(dispatch_get_main_queue(), new Manifest(std::move(*manifest)), &storeResult);
      }
    }
  } catch (...) {
    // Out of memory on the way: the check ends with nothing stored.
  }
  const std::lock_guard<std::mutex> guard(f.lock);
  --f.running;
  f.idle.notify_all();
}

void startRequest(std::string url) {
  prepareNetwork();
  RequestLimits limits;
  limits.timeout = gTimeout;
  Flights& f = flights();
  {
    const std::lock_guard<std::mutex> guard(f.lock);
    ++f.running;
  }
  try {
    std::thread([url = std::move(url), limits] { runRequest(url, limits); }).detach();
  } catch (...) {
    const std::lock_guard<std::mutex> guard(f.lock);
    --f.running;
    f.idle.notify_all();
  }
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A stored result younger than the throttle, unless the manifest's address comes from the environment or
// the last answer listed no products. A check time in the future (a clock set back) does not count.
bool throttled(const appkit::UserDefaults& defaults) {
  if (std::getenv(kUrlVariable) || !defaults.objectForKey(kPluginsKey)) return false;
  const double elapsed = CFAbsoluteTimeGetCurrent() - defaults.doubleForKey(kCheckedAtKey);
  return elapsed >= 0 && elapsed < kThrottleSeconds;
}

}  // namespace

bool isSwitchedOff(const char* value) {
  if (value == nullptr) return false;
  const std::string_view text(value);
  return std::any_of(kOffValues.begin(), kOffValues.end(),
                     [&](std::string_view off) { return equalIgnoringCase(text, off); });
}

void check() {
  // Before the started flag, the defaults and the network library: switched off, the process asks nothing,
  // and a later panel sees the switch as it is then.
  if (isSwitchedOff(std::getenv(kSwitchVariable))) return;
  if (gStarted.exchange(true)) return;
  try {
    if (throttled(appkit::UserDefaults::standard())) return;
    const char* variable = std::getenv(kUrlVariable);
    std::string url = variable ? std::string(variable) : gManifestURL;
    if (!isWebURL(url)) return;
    startRequest(std::move(url));
  } catch (...) {
    // Out of memory: no check in this process.
  }
}

std::optional<std::string> available() {
  const appkit::UserDefaults& defaults = appkit::UserDefaults::standard();
  std::optional<std::string> version = defaults.stringForKey(kLatestKey);
  const CFRef<CFTypeRef> plugins = defaults.objectForKey(kPluginsKey);
  if (plugins && CFGetTypeID(plugins.get()) == CFDictionaryGetTypeID()) {
    const CFRef<CFStringRef> key = makeString(kProductKey);
    version = textOf(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plugins.get()), key.get()));
  }
  if (version && isNewer(*version, kRunningVersion)) return version;
  return std::nullopt;
}

std::string pageURL() {
  const std::optional<std::string> stored = appkit::UserDefaults::standard().stringForKey(kUrlKey);
  // Exactly "https" as written: the page goes to the browser, and only a secure page is worth opening.
  if (stored && stored->compare(0, 6, "https:") == 0 && isWebURL(*stored)) return *stored;
  return kPageURL;
}

std::uint32_t generation() noexcept { return gGeneration.load(); }

namespace detail {

void resetForTesting() { gStarted = false; }

void setTimeoutForTesting(std::chrono::milliseconds timeout) { gTimeout = timeout.count() > 0 ? timeout : kTimeout; }

void setManifestURLForTesting(std::string url) {
  gManifestURL = url.empty() ? std::string(kManifestURL) : std::move(url);
}

bool waitUntilIdleForTesting(std::chrono::milliseconds limit) { return waitUntilIdle(limit); }

}  // namespace detail

}  // namespace oru::ui::update
