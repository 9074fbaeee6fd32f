#include "http/parser.h"

#include <boost/url/parse.hpp>

#include <vector>

#include "base/utf8.h"
#include "http/body_nesting.h"

namespace tavro {
namespace {

constexpr std::string_view HEAD_END = "\r\n\r\n";

// Splits at every CR LF pair; a bare line feed stays inside its line.
std::vector<std::string_view> crlfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t at = text.find("\r\n");
    if (at == std::string_view::npos) {
      lines.push_back(text);
      return lines;
    }
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at + 2);
  }
}

std::vector<std::string_view> spaceSeparated(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) pieces.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

std::string_view trimmedSpacesAndTabs(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The declared body length: a decimal integer with an optional sign, anything
// else counting as 0. Returns none when the request must be refused: a length
// above the cap (also one too long to represent) or a negative one, which
// would otherwise slice the buffer from the wrong end.
std::optional<long long> bodyLength(const std::string& value) {
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  long long length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    // Saturate just above the cap: every larger value is refused alike.
    length = std::min(length * 10 + (c - '0'), MAX_BODY + 1);
  }
  if (length > MAX_BODY) return std::nullopt;
  if (negative && length != 0) return std::nullopt;
  return length;
}

// Fills path and query from the request target, read as the path and query
// of a URL on a fixed scheme and host.
void readTarget(std::string_view target, Request& request) {
  request.path = "/";
  // Clients never send a fragment, and it is no part of the path or query.
  // Dropped before parsing: Boost.URL 1.81 reads past the end of the text when
  // it iterates an empty query that a fragment follows ("/job?#x").
  target = target.substr(0, target.find('#'));
  const std::string url = "http://x" + std::string(target);
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return;
  request.path = parsed->path();
  // "+" is a plus sign here, not a form-encoded space.
  boost::urls::encoding_opts literalPlus(false, false, false);
  for (const auto& item : parsed->params(literalPlus)) {
    request.query[item.key] = item.has_value ? item.value : std::string();
  }
}

}  // namespace

std::string Request::header(const std::string& lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? std::string() : found->second;
}

std::string Request::param(const std::string& name) const {
  const auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

std::optional<std::size_t> headEnd(std::string_view data, std::size_t from) {
  // A match may straddle the previous end of the data.
  const std::size_t at = data.find(HEAD_END, from < HEAD_END.size() ? 0 : from - (HEAD_END.size() - 1));
  if (at == std::string_view::npos) return std::nullopt;
  return at + HEAD_END.size();
}

std::optional<RequestHead> parseHead(std::string_view bytes) {
  const std::string head = toValidUtf8(bytes);
  const std::vector<std::string_view> lines = crlfLines(head);
  const std::vector<std::string_view> requestLine = spaceSeparated(lines.front());
  if (requestLine.size() < 2) return std::nullopt;

  RequestHead parsed;
  Request& request = parsed.request;
  request.method = requestLine[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[asciiLower(lines[i].substr(0, colon))] =
        std::string(trimmedSpacesAndTabs(lines[i].substr(colon + 1)));
  }
  const std::optional<long long> length = bodyLength(request.header("content-length"));
  if (!length) return std::nullopt;
  parsed.bodyLength = static_cast<std::size_t>(*length);
  readTarget(requestLine[1], request);
  return parsed;
}

ParseResult parse(std::string_view data) {
  const std::optional<std::size_t> end = headEnd(data);
  if (!end) return {std::nullopt, data.size() < HEADER_WINDOW};
  // A head that ends past the window is refused however the bytes arrived:
  // one read of the whole window would have found no end, and the outcome
  // must not depend on how the network split the stream.
  if (*end > HEADER_WINDOW) return {};

  std::optional<RequestHead> head = parseHead(data.substr(0, *end));
  if (!head) return {};
  const std::string_view rest = data.substr(*end);
  // Refused as soon as the bytes that arrived nest too deeply, as a reader
  // taking them piece by piece would.
  if (!nestingAllowed(rest.substr(0, head->bodyLength))) return {};
  if (rest.size() < head->bodyLength) return {std::nullopt, true};
  head->request.body = rest.substr(0, head->bodyLength);
  return {std::move(head->request), false};
}

}  // namespace tavro
