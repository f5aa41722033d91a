/*
 * Checks web addresses and downloads one document into memory with libcurl, blocking the calling
 * thread. fetchDocument sets up a handle whose two callbacks share a Transfer on its stack:
 * receive collects the bytes and enforces the size limit, while progress watches the cancel flag,
 * and either can end the transfer. The request starts only if every option was accepted. Objects
 * obtained from curl are held by CurlPtr, so early returns release them too.
 */
#include "ManifestRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace oru::ui::update {

namespace {

struct Transfer {
  std::string body;
  std::size_t maxBytes;
  const std::atomic<bool>* cancel;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  // The body never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 90
  // bytes held, a chunk of 10 fits and one of 11 ends the transfer.
  if (bytes > transfer->maxBytes - transfer->body.size()) return 0;  // too large: curl ends the transfer
  // An exception must not travel through curl's C code; returning fewer bytes than were offered
  // makes curl fail the request instead.
  try {
    transfer->body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(context)->cancel->load() ? 1 : 0;  // non-zero aborts
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }
};

template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Whether url begins with scheme (lower case) and a colon, ignoring case.
bool hasScheme(std::string_view url, std::string_view scheme) {
  // Requiring the colon right after the scheme keeps "https:" from matching "http", and the size
  // test keeps that index in range.
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char s, char u) { return s == (u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : u); });
}

}  // namespace

bool isWebURL(std::string_view text) {
  if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      })) {
    return false;
  }
  const CurlPtr<CURLU> url(curl_url());
  // With flags 0 curl does not guess a missing scheme, so such text is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  const bool parsed = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Owned before the result is tested, so the scheme is freed even when reading the host failed.
  const CurlPtr<char> schemeText(scheme), hostText(host);
  if (!parsed || !host || !*host || !scheme) return false;
  const std::string_view name = scheme;  // curl gives it in lower case
  return name == "http" || name == "https";
}

std::optional<std::string> fetchDocument(const std::string& url, const RequestLimits& limits,
                                         const std::atomic<bool>& cancel) {
  const CurlPtr<CURL> handle(curl_easy_init());
  if (!handle) return std::nullopt;
  // Appending returns the list's head, or null (leaving the list as it was) when out of memory.
  curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
  // If only this second append fails, the request goes on with the first header alone.
  if (curl_slist* more = list ? curl_slist_append(list, "Accept: application/json") : nullptr) list = more;
  const CurlPtr<curl_slist> headers(list);
  if (!headers) return std::nullopt;

  Transfer transfer{{}, limits.maxBytes, &cancel};
  const bool plainHttp = hasScheme(url, "http");
  CURL* h = handle.get();
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // An https address can therefore never be redirected down to plain http.
  ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, plainHttp ? "http,https" : "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;  // background thread: no alarm signals
  ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count())) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  // Refuses a body whose announced size is too large; receive catches one whose size was not
  // announced.
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes)) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receive) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  // Curl calls the progress function only with this switched off; otherwise cancel would go
  // unnoticed.
  ok = ok && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!ok) return std::nullopt;

  if (curl_easy_perform(h) != CURLE_OK || transfer.body.empty()) return std::nullopt;
  // A member is not moved implicitly on return, so without std::move the body would be copied.
  return std::move(transfer.body);
}

}  // namespace oru::ui::update
