// Owned libcurl handles and the settings every request of this helper shares.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace tavro {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A handle for `url` that follows redirects over http and https only and shares
// the process's cookie store, DNS cache and TLS sessions with every other
// handle made here. libcurl is initialised before the first one.
CurlEasy newEasy(const std::string& url);

// A multi handle, made after libcurl was initialised.
CurlMulti newMulti();

// Fails the request when no byte arrives for `idle`, while connecting or later.
void setIdleTimeout(CURL* handle, std::chrono::milliseconds idle);

// "Name: value" lines for CURLOPT_HTTPHEADER; an empty value is sent as "Name;"
// so curl still sends the header rather than dropping it.
CurlList headerLines(const HeaderList& headers);

// The header fields of the latest response curl received. A status line starts
// a new set, so after redirects only the final response's fields remain.
class ResponseHeaders {
 public:
  // Takes one header line as curl's header callback delivers it; true when the
  // line is the blank one that ends a response's header block.
  bool add(std::string_view line);
  // The value of a field by its lower-case name; empty when absent.
  std::string get(const std::string& lowerName) const;
  // True when the block just ended belongs to a redirect curl will follow.
  bool isRedirect(long status) const;

 private:
  std::map<std::string, std::string> fields_;
};

// A header callback for CURLOPT_HEADERFUNCTION whose CURLOPT_HEADERDATA is a ResponseHeaders.
size_t collectHeader(char* data, size_t size, size_t count, void* headers);

// The name curl gives a failure, e.g. "Couldn't resolve host name".
std::string curlDescription(CURLcode code);

}  // namespace tavro
