#include "links/url_text.h"

#include <cctype>

#include <boost/url/parse.hpp>

#include "base/unicode_trim.h"

namespace tavro {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// RFC 3986 unreserved and reserved characters: the ones a URL carries as they are.
bool allowedInUrl(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// Browsers strip leading and trailing C0 controls and spaces, and every tab or
// line break anywhere (WHATWG URL Standard, "basic URL parser").
std::string withoutStrayWhitespace(std::string_view text) {
  auto isEdge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isEdge(text.front())) text.remove_prefix(1);
  while (!text.empty() && isEdge(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// Percent-encodes every byte a URL cannot hold as it is. Square brackets are
// legal only around an IPv6 address in the authority, and "#" only once.
std::string escapeForUrl(const std::string& text) {
  const auto schemeEnd = text.find("://");
  std::size_t authorityBegin = std::string::npos, authorityEnd = std::string::npos;
  if (schemeEnd != std::string::npos) {
    authorityBegin = schemeEnd + 3;
    authorityEnd = text.find_first_of("/?#", authorityBegin);
    if (authorityEnd == std::string::npos) authorityEnd = text.size();
  }
  std::string out;
  out.reserve(text.size());
  bool inFragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool inAuthority = i >= authorityBegin && i < authorityEnd;
    if (c == '%') {
      if (i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))
        out += c;
      else
        appendEscaped(out, static_cast<unsigned char>(c));
    } else if (c == '#') {
      if (inFragment) appendEscaped(out, '#');
      else out += c;
      inFragment = true;
    } else if ((c == '[' || c == ']') && !inAuthority) {
      appendEscaped(out, static_cast<unsigned char>(c));
    } else if (allowedInUrl(c)) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<boost::urls::url> parseLink(std::string_view text) {
  const std::string cleaned = withoutStrayWhitespace(text);
  if (auto parsed = boost::urls::parse_uri(cleaned)) return boost::urls::url(*parsed);
  const std::string escaped = escapeForUrl(cleaned);
  if (auto parsed = boost::urls::parse_uri(escaped)) return boost::urls::url(*parsed);
  return std::nullopt;
}

std::optional<boost::urls::url> parseWebLink(std::string_view text) {
  auto url = parseLink(trimSpacesAndLineBreaks(text));
  if (!url) return std::nullopt;
  const std::string scheme = lowerAscii(url->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Every tool and transfer gets the scheme in lower case: ffmpeg, for one,
  // knows no protocol "HTTP".
  url->set_scheme(scheme);
  return url;
}

std::optional<std::string> firstQueryValue(boost::urls::url_view url, std::string_view key) {
  // Boost.URL 1.81 reads past the end of the text when it iterates the items
  // of an empty query that a fragment follows ("?#"); an empty query has no
  // named item anyway.
  if (url.encoded_query().empty()) return std::nullopt;
  for (const auto& item : url.params()) {
    if (item.key != key) continue;
    if (!item.has_value) return std::nullopt;
    return std::string(item.value);
  }
  return std::nullopt;
}

std::string lastPathSegment(boost::urls::url_view url) {
  // A trailing "/" (".../clip.mp4/") leaves an empty segment that names nothing.
  const auto segments = url.segments();
  for (auto it = segments.end(); it != segments.begin();) {
    const std::string segment = *--it;
    if (!segment.empty()) return segment;
  }
  return {};
}

std::string extensionOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::string stemOf(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tavro
