#include "links/curl_handles.h"

#include <array>
#include <mutex>
#include <stdexcept>

#include "links/url_text.h"

namespace tavro {

namespace {

// The one share handle of the process: cookies set by one response go with the
// next request to the same site, whichever thread makes it.
class CurlShare {
 public:
  CurlShare() {
    // curl_global_init is not thread-safe in every libcurl build; a function-local
    // static runs it exactly once.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
    share_ = curl_share_init();
    if (share_ == nullptr) throw std::runtime_error("libcurl could not create a share handle");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  // Lives until the process ends: handles on other threads may still use it.
  ~CurlShare() = default;

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->locks_.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->locks_.at(data).unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

CURLSH* sharedState() {
  static CurlShare share;
  return share.get();
}

// Only http and https, for the first request and every redirect. libcurl before
// 7.85 knows only the bit-mask options (deprecated since), and a library older
// than the headers answers the named ones with CURLE_UNKNOWN_OPTION; a handle
// that could take neither is refused rather than left open to every scheme.
void limitToWebProtocols(CURL* h) {
  const bool named = curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  if (named) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  constexpr long WEB = CURLPROTO_HTTP | CURLPROTO_HTTPS;
  const bool masked = curl_easy_setopt(h, CURLOPT_PROTOCOLS, WEB) == CURLE_OK &&
                      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, WEB) == CURLE_OK;
#pragma GCC diagnostic pop
  if (!masked) throw std::runtime_error("libcurl could not limit a request to http and https");
}

}  // namespace

CurlMulti newMulti() {
  sharedState();  // initialises libcurl first
  CurlMulti handle(curl_multi_init());
  if (!handle) throw std::runtime_error("libcurl could not start a transfer");
  return handle;
}

CurlEasy newEasy(const std::string& url) {
  CURLSH* share = sharedState();
  CurlEasy handle(curl_easy_init());
  if (!handle) throw std::runtime_error("libcurl could not create a request");
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  // An empty cookie file name turns the cookie engine on without reading a file.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 16L);
  limitToWebProtocols(h);
  // Timeouts must not use signals in a threaded program (CURLOPT_NOSIGNAL).
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return handle;
}

void setIdleTimeout(CURL* handle, std::chrono::milliseconds idle) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle.count()));
  // curl has no idle timeout as such: "below 1 byte per second for N seconds" is
  // the same thing, measured in whole seconds.
  const auto seconds = std::max<long>(1, static_cast<long>((idle.count() + 999) / 1000));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
}

CurlList headerLines(const HeaderList& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  }
  return CurlList(list);
}

bool ResponseHeaders::add(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return true;
  if (line.starts_with("HTTP/")) {
    fields_.clear();
    return false;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // The first occurrence wins, as for a single-valued field it should.
  fields_.emplace(lowerAscii(line.substr(0, colon)), std::string(value));
  return false;
}

std::string ResponseHeaders::get(const std::string& lowerName) const {
  const auto found = fields_.find(lowerName);
  return found == fields_.end() ? std::string() : found->second;
}

bool ResponseHeaders::isRedirect(long status) const {
  // With CURLOPT_FOLLOWLOCATION curl follows any 3xx answer that carries a
  // Location (lib/http.c, Curl_http_header).
  return status >= 300 && status <= 399 && fields_.contains("location");
}

size_t collectHeader(char* data, size_t size, size_t count, void* headers) {
  static_cast<ResponseHeaders*>(headers)->add(std::string_view(data, size * count));
  return size * count;
}

std::string curlDescription(CURLcode code) { return curl_easy_strerror(code); }

}  // namespace tavro
