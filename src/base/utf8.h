// Small UTF-8 tools for text that comes from clients, programs and servers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// `bytes` as valid UTF-8: each invalid sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view bytes);

// True when `bytes` is valid UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// True when every byte of `bytes` is below 0x80 (so it is valid UTF-8 with one
// code point per byte).
bool isAscii(std::string_view bytes);

// The number of code points in valid UTF-8 text.
std::size_t countCodePoints(std::string_view text);

// The byte offset where the last `keep` code points of valid UTF-8 `text` begin.
std::size_t tailStart(std::string_view text, std::size_t keep);

// The longest start of valid UTF-8 `text` with at most `maxChars` user-perceived
// characters (extended grapheme clusters) and at most `maxBytes` bytes. A single
// character longer than `maxBytes` is cut between code points.
std::string firstCharacters(std::string_view text, std::size_t maxChars, std::size_t maxBytes);

}  // namespace tavro
