// Fetching the manifest over HTTP(S) with libcurl. Background thread; blocking.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oru::ui::update {

// Whether text is an absolute URL with a host and nothing a browser or the HTTP client would have to
// guess at (no spaces or control characters), and its scheme (as written, in any case) is http or https.
bool isWebURL(std::string_view text);

struct RequestLimits {
  std::chrono::milliseconds timeout{15000};  // for the whole exchange, redirects included
  std::size_t maxBytes = 1u << 20;           // a larger body fails the request
  long maxRedirects = 3;
};

// The body at url, whatever the HTTP status, fetched without any cached copy. Redirects are followed (to
// https only, unless url itself is http). Nothing when the request fails, times out, is cancelled, or
// gives no bytes. cancel is polled while the request runs. curl_global_init must have been called.
std::optional<std::string> fetchDocument(const std::string& url, const RequestLimits& limits,
                                         const std::atomic<bool>& cancel);

}  // namespace oru::ui::update
