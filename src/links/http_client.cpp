#include "links/http_client.h"

#include "base/config.h"
#include "base/utf8.h"
#include "jobs/acquire_error.h"
#include "links/first_byte.h"
#include "links/suggested_name.h"
#include "links/url_text.h"

namespace tavro {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The longest a request that asks what a link serves may go without receiving data.
constexpr std::chrono::seconds HEAD_IDLE{15};

// Whether an answer of status 399 or lower says the URL serves a file.
bool servesFile(const FirstByte& answer) {
  const std::string& type = answer.contentType;
  const std::string disposition = lowerAscii(answer.disposition.value_or(""));
  if (type.starts_with("video/") || type.starts_with("audio/")) return true;
  if (disposition.find("attachment") != std::string::npos) return true;
  // An archive, which the download unpacks like any other zip.
  if (extensionForType(type) == "zip") return true;
  const std::string name = suggestedFileName(
      {.finalUrl = answer.finalUrl, .contentType = type, .disposition = answer.disposition.value_or("")});
  return type.find("octet-stream") != std::string::npos && isMediaExt(lowerAscii(extensionOf(name)));
}

// Statuses of servers that answer GET but not HEAD: addresses signed for GET
// only (403), servers without HEAD (405, 501).
bool refusesHead(long status) { return status == 403 || status == 405 || status == 501; }

long statusOf(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string hostForMessage(const std::string& url) {
  const auto parsed = parseLink(url);
  if (!parsed || parsed->host().empty()) return "the site";
  return parsed->host();
}

// The answer to a HEAD request for `url`, or nothing when none came within `bound`.
std::optional<FirstByte> askHead(const std::string& url, std::chrono::milliseconds bound) {
  CurlEasy handle = newEasy(url);
  CURL* h = handle.get();
  const CurlList lines = headerLines({{"User-Agent", BROWSER_UA}});
  ResponseHeaders headers;
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  setIdleTimeout(h, HEAD_IDLE);
  // The answer is only worth waiting for so long; curl's overall timeout ends
  // the request there, so nothing outlives the call.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(bound.count()));
  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  char* finalUrl = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl);
  const std::string disposition = headers.get("content-disposition");
  return FirstByte{.status = statusOf(h),
                   .contentType = lowerAscii(headers.get("content-type")),
                   .disposition = disposition.empty() ? std::nullopt : std::optional(disposition),
                   .finalUrl = finalUrl != nullptr ? finalUrl : url};
}

}  // namespace

std::optional<std::string> headKind(const std::string& url, std::chrono::milliseconds bound) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<FirstByte> answer = askHead(url, bound);
  if (answer && refusesHead(answer->status)) {
    // Asked again as a GET of the first byte, within what is left of the same bound.
    const auto left = bound - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started);
    if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
    try {
      answer = firstByte(url, HEAD_IDLE, left);
    } catch (const AcquireError&) {
      return std::nullopt;
    }
  }
  if (!answer || answer->status <= 0 || answer->status > 399 || !servesFile(*answer)) return std::nullopt;
  return "file";
}

std::string resolveRedirects(const std::string& url) {
  CurlEasy handle = newEasy(url);
  CURL* h = handle.get();
  const CurlList lines = headerLines({{"User-Agent", BROWSER_UA}});
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discardBody);
  setIdleTimeout(h, std::chrono::seconds(20));
  if (curl_easy_perform(h) != CURLE_OK) return url;
  char* finalUrl = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl);
  return finalUrl != nullptr ? std::string(finalUrl) : url;
}

std::string httpText(const std::string& url) {
  HttpRequest request{.url = url, .timeout = std::chrono::seconds(20), .headers = {{"User-Agent", BROWSER_UA}}};
  return toValidUtf8(httpData(request).first);
}

std::pair<std::string, int> httpData(const HttpRequest& request) {
  CurlEasy handle = newEasy(request.url);
  CURL* h = handle.get();
  CurlList lines = headerLines(request.headers);
  // "Expect:" with no value stops curl from waiting for "100 Continue" before
  // it sends a larger body.
  if (curl_slist* grown = curl_slist_append(lines.get(), "Expect:")) {
    (void)lines.release();
    lines.reset(grown);
  }
  std::string body;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  setIdleTimeout(h, request.timeout);
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK)
    throw AcquireError("Couldn't reach " + hostForMessage(request.url) + ": " + curlDescription(result));
  return {std::move(body), static_cast<int>(statusOf(h))};
}

}  // namespace tavro
