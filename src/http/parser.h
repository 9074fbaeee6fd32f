// The incremental request parser: called again on everything received so far.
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

// Pure: keeps nothing between calls.
ParseResult parse(std::string_view data);

}  // namespace tavro
