/*
 * Derives one file name from a response's headers and addresses. suggestedFileName takes the first
 * candidate that is not empty, beginning with the parsed disposition value and falling back to the
 * addresses, then compares that name's extension with the one the content type implies. Unreadable
 * header text yields no candidate instead of an error, so the next source takes over. The helpers
 * share no state, and the views they take must stay valid only during the call.
 */
#include "links/suggested_name.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include "base/config.h"
#include "links/url_text.h"

namespace tavro {

namespace {

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The "name=value" parameters after the disposition type; quoted values are
// unquoted, with backslash escapes (RFC 9110 quoted-string).
std::vector<Parameter> parameters(std::string_view value) {
  std::vector<Parameter> out;
  // Scanning starts at the first semicolon, so the disposition type is skipped and a value without
  // a semicolon has no parameters. From here on, i is the semicolon before the next parameter, or
  // npos at the end.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    const auto equals = value.find('=', i);
    if (equals == std::string_view::npos) break;
    Parameter parameter{lowerAscii(trimmed(value.substr(i, equals - i))), {}};
    std::size_t j = equals + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    // A semicolon inside quotes belongs to the value: "a;b.mp4" stays whole, because the search
    // for the next separator resumes only at the closing quote. Without a closing quote the value
    // runs to the end of the text and the loop stops.
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        // Stepping over the backslash takes the next character literally, so an escaped quote does
        // not end the value. A backslash that is the last character is kept.
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        parameter.value += value[j];
      }
      i = value.find(';', j);
    } else {
      const auto end = value.find(';', j);
      parameter.value = trimmed(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
      i = end;
    }
    out.push_back(std::move(parameter));
  }
  return out;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  // The loop variable must be unsigned: as a signed char, bytes from 0x80 up would be negative and
  // pass for ASCII.
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte is its own code point, so two UTF-8 bytes always suffice: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// charset'language'percent-encoded-text (RFC 8187 section 3.2).
std::optional<std::string> extendedValue(std::string_view value) {
  // In UTF-8'en'a%20b.mp4 the two quotes delimit the language, which is ignored, and the result is
  // "a b.mp4". Later quotes are part of the name.
  const auto firstQuote = value.find('\'');
  if (firstQuote == std::string_view::npos) return std::nullopt;
  const auto secondQuote = value.find('\'', firstQuote + 1);
  if (secondQuote == std::string_view::npos) return std::nullopt;
  const std::string charset = lowerAscii(value.substr(0, firstQuote));
  const auto encoded = boost::urls::make_pct_string_view(value.substr(secondQuote + 1));
  // A broken escape such as "%zz" rejects the whole value, which lets dispositionFileName fall
  // back to the plain parameter.
  if (!encoded) return std::nullopt;
  const boost::urls::decode_view view = **encoded;
  const std::string decoded(view.begin(), view.end());
  if (charset == "utf-8") return decoded;
  if (charset == "iso-8859-1") return latin1ToUtf8(decoded);
  return std::nullopt;
}

// The last path component of `link`; empty when it has none or is no URL.
std::string lastComponent(std::string_view link) {
  if (link.empty()) return {};
  const auto url = parseLink(link);
  return url ? lastPathSegment(*url) : std::string();
}

// Kinds of file a download may be, besides the helper's own media list, that
// keep their extension whatever type the server gives them.
constexpr std::string_view OTHER_KEPT_EXTENSIONS[] = {
    "flv", "f4v", "wmv", "wma", "asf", "dv",  "caf", "w64",  "ogg", "ogv", "oga", "opus", "ts",  "m2v", "vob",
    "3gp", "3g2", "mka", "ac3", "eac3", "amr", "gif", "heic", "webp", "bmp", "zip", "rar",  "7z",  "tar", "gz",
    "tgz", "bz2", "xz"};

// Expects lower case, since the list is compared exactly.
bool isMediaOrArchive(const std::string& lowerExtension) {
  return isMediaExt(lowerExtension) ||
         std::find(std::begin(OTHER_KEPT_EXTENSIONS), std::end(OTHER_KEPT_EXTENSIONS), lowerExtension) !=
             std::end(OTHER_KEPT_EXTENSIONS);
}

// Short, letters and digits, not a number: "php" is an extension, the "5" of
// "Take 1.5" or the "5 final" of "Take 1.5 final" is part of the name.
bool looksLikeExtension(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  bool letter = false;
  for (const char c : text) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && !(c >= '0' && c <= '9')) return false;
    letter = letter || alpha;
  }
  // One letter anywhere is enough, so "mp4" and "7z" pass.
  return letter;
}

}  // namespace

std::optional<std::string> dispositionFileName(std::string_view value) {
  std::optional<std::string> plain;
  for (const auto& parameter : parameters(value)) {
    if (parameter.name == "filename*") {
      // Returning at once gives the extended form precedence wherever it stands; an unreadable or
      // empty one is passed over and the scan goes on.
      if (auto name = extendedValue(parameter.value); name && !name->empty()) return name;
    } else if (parameter.name == "filename" && !plain && !parameter.value.empty()) {
      // The first usable plain name is kept, but the loop continues because an extended one may
      // follow.
      plain = parameter.value;
    }
  }
  return plain;
}

std::string extensionForType(std::string_view contentType) {
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"video/mp4", "mp4"},         {"video/quicktime", "mov"},       {"video/webm", "webm"},
      {"video/x-matroska", "mkv"},  {"video/x-msvideo", "avi"},       {"video/x-flv", "flv"},
      {"video/x-ms-wmv", "wmv"},    {"video/x-ms-asf", "asf"},        {"video/mp2t", "ts"},
      {"video/mpeg", "mpg"},        {"video/ogg", "ogv"},             {"video/3gpp", "3gp"},
      {"video/dv", "dv"},           {"audio/mpeg", "mp3"},            {"audio/mp4", "m4a"},
      {"audio/wav", "wav"},         {"audio/x-wav", "wav"},           {"audio/aac", "aac"},
      {"audio/x-ms-wma", "wma"},    {"audio/ogg", "ogg"},             {"audio/flac", "flac"},
      {"audio/x-caf", "caf"},       {"image/jpeg", "jpg"},            {"image/png", "png"},
      {"image/tiff", "tif"},        {"application/zip", "zip"},       {"application/x-zip-compressed", "zip"},
  };
  // "Video/MP4; codecs=avc1" is looked up as "video/mp4".
  const std::string type = lowerAscii(trimmed(contentType.substr(0, contentType.find(';'))));
  for (const auto& [name, extension] : kinds)
    if (type == name) return std::string(extension);
  return {};
}

std::string suggestedFileName(const ResponseNaming& response) {
  std::string name;
  if (auto fromDisposition = dispositionFileName(response.disposition)) name = std::move(*fromDisposition);
  if (name.empty()) name = lastComponent(response.finalUrl);
  if (name.empty()) name = lastComponent(response.requestedUrl);
  if (name.empty()) name = "download";
  const std::string implied = extensionForType(response.contentType);
  // With no implied extension there is nothing to correct, so the name keeps whatever ending it
  // has.
  if (implied.empty()) return name;
  const std::string extension = extensionOf(name);
  // "get.php" served as a video is the video, not a script: the type's
  // extension takes the place of one that names no media or archive.
  if (!looksLikeExtension(extension)) return name + "." + implied;
  // Lower case serves only the lookup: "CLIP.FLV" sent as video/mp4 is returned unchanged, while
  // "get.php" becomes "get.mp4".
  if (!isMediaOrArchive(lowerAscii(extension))) return stemOf(name) + "." + implied;
  return name;
}

}  // namespace tavro
