#include "downloads/fetch.h"

#include <stdexcept>

namespace tavro {

namespace {

// The longest a single request may run.
constexpr long TRANSFER_LIMIT_SECONDS = 86400;
// How much one receive may take. libcurl's default of 16 KiB costs a write, a
// cancel check and a trip through the callbacks for every 16 KiB of a file that
// may be many gigabytes; the curl tool itself reads 100 KiB at a time.
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;

}  // namespace

Fetch::Fetch(FetchEvents& events, CURLM* multi, std::uint64_t id, const FetchSpec& spec)
    : events_(events), multi_(multi), id_(id), easy_(newEasy(spec.url)) {
  CURL* h = easy_.get();
  HeaderList headers = spec.headers;
  if (spec.range) {
    headers.emplace_back("Range", "bytes=" + std::to_string(spec.range->from) + "-" + std::to_string(spec.range->to - 1));
    if (!spec.validator.empty()) headers.emplace_back("If-Range", spec.validator);
  }
  lines_ = headerLines(headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines_.get());
  // Sends "Accept-Encoding: identity", and has curl decode a body encoded anyway.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "identity");
  setIdleTimeout(h, spec.idle);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, TRANSFER_LIMIT_SECONDS);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Fetch::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Fetch::onData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_PRIVATE, this);
  if (curl_multi_add_handle(multi_, h) != CURLM_OK) throw std::runtime_error("libcurl could not start a request");
}

Fetch::~Fetch() { curl_multi_remove_handle(multi_, easy_.get()); }

Fetch& Fetch::of(CURL* handle) {
  char* self = nullptr;
  curl_easy_getinfo(handle, CURLINFO_PRIVATE, &self);
  return *reinterpret_cast<Fetch*>(self);
}

bool Fetch::connected() const {
  curl_off_t micros = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &micros);
  return micros > 0;
}

long Fetch::status() const {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::int64_t Fetch::announcedLength() const {
  curl_off_t length = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

std::string Fetch::finalUrl(const std::string& fallback) const {
  const char* url = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
  return url != nullptr ? url : fallback;
}

size_t Fetch::onHeader(char* data, size_t size, size_t count, void* self) {
  auto& fetch = *static_cast<Fetch*>(self);
  const size_t bytes = size * count;
  fetch.heard_ = true;
  if (fetch.answered_) return bytes;  // trailers after the answer was taken
  if (fetch.events_.stopped()) return 0;
  if (!fetch.headers_.add(std::string_view(data, bytes))) return bytes;
  const long status = fetch.status();
  // Interim answers and redirects curl is about to follow are not the answer.
  if (status < 200 || fetch.headers_.isRedirect(status)) return bytes;
  // Fewer bytes than given make curl stop this request with CURLE_WRITE_ERROR.
  return fetch.answer() ? bytes : 0;
}

size_t Fetch::onData(char* data, size_t size, size_t count, void* self) {
  auto& fetch = *static_cast<Fetch*>(self);
  if (fetch.events_.stopped()) return 0;
  // A body before any answer was taken: a redirect curl did not follow after
  // all (its Location was empty), so this is the answer.
  if (!fetch.answered_ && !fetch.answer()) return 0;
  return fetch.events_.received(fetch, data, size * count);
}

bool Fetch::answer() {
  answered_ = true;
  return events_.answered(*this, status());
}

}  // namespace tavro
