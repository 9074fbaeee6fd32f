#include "links/first_byte.h"

#include "base/config.h"
#include "jobs/acquire_error.h"
#include "links/curl_handles.h"
#include "links/url_text.h"

namespace tavro {
namespace {

// The headers of the response being received, and whether the final
// response's headers are all in.
struct Reception {
  CURL* handle = nullptr;
  ResponseHeaders headers;
  bool complete = false;
};

long statusOf(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& r = *static_cast<Reception*>(user);
  const std::size_t bytes = size * count;
  if (!r.headers.add(std::string_view(data, bytes))) return bytes;
  // curl has read this response's status line, so CURLINFO_RESPONSE_CODE is its status.
  const long status = statusOf(r.handle);
  // An interim answer, or a redirect curl is about to follow: more headers come.
  if (status / 100 == 1 || r.headers.isRedirect(status)) return bytes;
  r.complete = true;
  // A short count makes curl stop with CURLE_WRITE_ERROR: the body is never
  // read, however large, even from a server that ignores "Range".
  return 0;
}

// Only the final response's body reaches here (curl skips the bodies of the
// redirects it follows), so its headers are known by now.
std::size_t onBody(char*, std::size_t, std::size_t, void* user) {
  static_cast<Reception*>(user)->complete = true;
  return 0;
}

std::string hostOf(const std::string& url) {
  const auto parsed = parseLink(url);
  if (!parsed || parsed->host().empty()) return "the site";
  return parsed->host();
}

}  // namespace

FirstByte firstByte(const std::string& url, std::chrono::milliseconds idle,
                    std::optional<std::chrono::milliseconds> bound) {
  CurlEasy easy = newEasy(url);
  CURL* h = easy.get();
  const CurlList lines = headerLines({{"User-Agent", BROWSER_UA}, {"Range", "bytes=0-0"}});
  Reception reception{.handle = h};
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reception);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  setIdleTimeout(h, idle);
  if (bound) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(bound->count()));

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && reception.complete))
    throw AcquireError("Couldn't reach " + hostOf(url) + ": " + curlDescription(rc));
  const auto disposition = reception.headers.get("content-disposition");
  char* finalUrl = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl);
  return FirstByte{.status = statusOf(h),
                   .contentType = lowerAscii(reception.headers.get("content-type")),
                   .disposition = disposition.empty() ? std::nullopt : std::optional(disposition),
                   .finalUrl = finalUrl != nullptr ? finalUrl : url};
}

}  // namespace tavro
