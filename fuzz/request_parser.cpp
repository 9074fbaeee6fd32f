// Fuzzes the request parser with whatever a client might send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tavro::ParseResult result = tavro::parse(bytes);
  if (result.request) {
    // A complete request holds exactly the declared body, cut from what arrived.
    if (result.incomplete || result.request->body.size() > bytes.size()) std::abort();
    // Bytes behind a complete request (a client that sends too much) change nothing in it.
    const std::string more = std::string(bytes) + "\r\n\r\nGET /x HTTP/1.1\r\n";
    const tavro::ParseResult again = tavro::parse(more);
    if (!again.request || again.request->body != result.request->body ||
        again.request->headers != result.request->headers || again.request->path != result.request->path)
      std::abort();
    // A request that arrives in pieces is "read more" until its last byte is
    // there (a head is awaited only up to the window).
    const std::size_t headEnd = bytes.find("\r\n\r\n") + 4;
    for (const std::size_t cut : {headEnd + result.request->body.size() - 1, headEnd - 3}) {
      if (cut < headEnd && cut >= tavro::HEADER_WINDOW) continue;
      const tavro::ParseResult piece = tavro::parse(bytes.substr(0, cut));
      if (piece.request || !piece.incomplete) std::abort();
    }
  }
  return 0;
}
