// Reading a link as pasted into a URL, the way a browser's address bar would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

namespace tavro {

// The pasted text as an absolute URL (one with a scheme), or nothing when it is
// not one. Like a browser, it first drops surrounding spaces and control
// characters and any tab or line break inside, and percent-encodes what a URL
// may not carry unescaped (spaces, non-ASCII letters, a stray "%"...) instead
// of refusing the link. A text that already is a valid URL comes back unchanged.
std::optional<boost::urls::url> parseLink(std::string_view text);

// parseLink, accepting only the web schemes "http" and "https" (any case).
std::optional<boost::urls::url> parseWebLink(std::string_view text);

// The percent-decoded value of the first query item named `key`; nothing when
// there is no such item or it has no "=".
std::optional<std::string> firstQueryValue(boost::urls::url_view url, std::string_view key);

// The URL's last path segment, percent-decoded; empty when the path has none.
std::string lastPathSegment(boost::urls::url_view url);

// The text after the last "." of a file name; empty when there is none or the
// name starts with its only dot (".hidden").
std::string extensionOf(std::string_view name);
// The file name without extensionOf(name) and its dot.
std::string stemOf(std::string_view name);

// ASCII lower case; non-ASCII bytes are left alone.
std::string lowerAscii(std::string_view text);

}  // namespace tavro
