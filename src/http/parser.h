// The request parser: the end of the head, the head, and a whole request.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/request.h"

namespace tavro {

// The end of the header block must appear before this many bytes have arrived.
inline constexpr std::size_t HEADER_WINDOW = 65536;
// The largest body a request may declare.
inline constexpr long long MAX_BODY = 1000000;

// A complete request, or none with `incomplete` telling "read more" from "malformed".
struct ParseResult {
  std::optional<Request> request;
  bool incomplete = false;
};

// A request's head: everything but the body, and the body's declared length.
struct RequestHead {
  Request request;
  std::size_t bodyLength = 0;
};

// A head's bytes, up to and with its end ("\r\n\r\n"), read as a head; none when the
// request must be refused (no target, or a body length that is too large or negative).
std::optional<RequestHead> parseHead(std::string_view head);

// Where the head of `data` ends (just past "\r\n\r\n"), searching from
// `from`; none when it has not arrived yet.
std::optional<std::size_t> headEnd(std::string_view data, std::size_t from = 0);

// Everything received so far read as one request; a body nested deeper than
// MOST_BODY_NESTING (see BodyNesting) is malformed. Pure: keeps nothing between
// calls, so a reader that calls it after every read parses its data again each
// time (see TcpConnection for one that does not).
ParseResult parse(std::string_view data);

}  // namespace tavro
