#include "preview/first_byte.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <boost/url/parse.hpp>

#include "app/config.h"
#include "jobs/acquire_error.h"

namespace tavro {
namespace {

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Headers of the response being received; reset at each status line, so what
// is left at the end belongs to the final response of the redirect chain.
struct Reception {
  FirstByte response;
  bool sawLocation = false;
  bool complete = false;  // the final response's headers are all in
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& r = *static_cast<Reception*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    r.response = FirstByte{};
    r.sawLocation = false;
    // "HTTP/1.1 206 Partial Content" or "HTTP/2 206"
    const auto space = line.find(' ');
    if (space != std::string_view::npos) r.response.status = std::strtol(line.data() + space + 1, nullptr, 10);
    return bytes;
  }
  if (trimmed(line).empty()) {
    const long status = r.response.status;
    // An interim answer, or a redirect curl is about to follow: more headers come.
    if (status / 100 == 1 || (status / 100 == 3 && r.sawLocation)) return bytes;
    r.complete = true;
    // Returning a short count makes curl stop with CURLE_WRITE_ERROR: the body
    // is never read, whatever its size.
    return 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  const std::string name = lower(std::string(line.substr(0, colon)));
  const std::string value = trimmed(line.substr(colon + 1));
  if (name == "content-type" && r.response.contentType.empty()) r.response.contentType = lower(value);
  else if (name == "content-disposition" && !r.response.disposition) r.response.disposition = value;
  else if (name == "location") r.sawLocation = true;
  return bytes;
}

// Only the final response's body reaches here (curl skips the bodies of the
// redirects it follows); its first byte means the headers are known too.
std::size_t onBody(char*, std::size_t, std::size_t, void* user) {
  static_cast<Reception*>(user)->complete = true;
  return 0;
}

std::string hostOf(const std::string& url) {
  const auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return "the site";
  return parsed->host();
}

}  // namespace

FirstByte firstByte(const std::string& url, std::chrono::milliseconds timeout) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) throw AcquireError("Couldn't reach " + hostOf(url) + ": out of memory");
  std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, "Range: bytes=0-0"));
  Reception reception;
  char error[CURL_ERROR_SIZE] = {};

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, BROWSER_UA.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  // An empty name turns on the cookie engine without reading a file, so a
  // cookie set by one hop of a redirect chain goes along to the next.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Signals cannot carry timeouts on a multi-threaded process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reception);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && reception.complete)) return reception.response;
  const std::string reason = error[0] ? error : curl_easy_strerror(rc);
  throw AcquireError("Couldn't reach " + hostOf(url) + ": " + reason);
}

}  // namespace tavro
