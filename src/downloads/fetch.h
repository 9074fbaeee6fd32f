// The curl side of one request of a transfer: its easy handle on the
// transfer's multi handle, its header lines, the fields of its final answer,
// and the callbacks that hand the answer and the body to the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "downloads/byte_ranges.h"
#include "links/curl_handles.h"

namespace tavro {

class Fetch;

// What a request tells the transfer that opened it, on the thread that drives
// the multi handle.
class FetchEvents {
 public:
  virtual ~FetchEvents() = default;
  // The transfer was cancelled: every callback stops its request.
  virtual bool stopped() const = 0;
  // The final answer's header block ended; false stops the request.
  virtual bool answered(Fetch& fetch, long status) = 0;
  // A piece of the body; returns how many bytes were taken, and fewer than
  // `size` stop the request.
  virtual std::size_t received(Fetch& fetch, const char* data, std::size_t size) = 0;
};

struct FetchSpec {
  std::string url;
  HeaderList headers;
  std::chrono::milliseconds idle{60000};
  std::optional<ByteSpan> range;  // the whole file when absent
  std::string validator;          // sent in If-Range with a range, unless empty
};

// Added to `multi` when made, removed when destroyed. Not movable: curl holds
// `this` in its callback data and as the handle's private pointer.
class Fetch {
 public:
  Fetch(FetchEvents& events, CURLM* multi, std::uint64_t id, const FetchSpec& spec);
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  ~Fetch();

  // The request that owns an easy handle curl reports on.
  static Fetch& of(CURL* handle);

  std::uint64_t id() const { return id_; }
  // The final answer was handed to the transfer.
  bool isAnswered() const { return answered_; }
  // Some answer began: a status line arrived, if only a redirect's.
  bool heard() const { return heard_; }
  // The connection to the server was made.
  bool connected() const;
  // The status of the latest answer curl received; 0 before any.
  long status() const;
  const ResponseHeaders& headers() const { return headers_; }
  // The answer's announced body length; -1 when it announced none.
  std::int64_t announcedLength() const;
  // The address after redirects, or `fallback` when curl has none.
  std::string finalUrl(const std::string& fallback) const;

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onData(char* data, size_t size, size_t count, void* self);
  // Hands the answer to the transfer; false stops the request.
  bool answer();

  FetchEvents& events_;
  CURLM* const multi_;
  const std::uint64_t id_;
  CurlEasy easy_;
  CurlList lines_;
  ResponseHeaders headers_;
  bool answered_ = false;
  bool heard_ = false;
};

}  // namespace tavro
