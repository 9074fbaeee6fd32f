#include "downloads/answer_rules.h"

#include "downloads/content_range.h"
#include "links/url_text.h"

namespace tavro {

namespace {

// An answer's ETag and Last-Modified as sent: without a validator, a range
// answer must at least carry the fields the first answer had.
std::string fieldsOf(const ResponseHeaders& headers) {
  return headers.get("etag") + "\n" + headers.get("last-modified");
}

// What a whole answer, or the first range of a file, tells of the file.
FileFacts factsOf(const Answer& answer, std::int64_t length, std::int64_t end) {
  return {.length = length,
          .end = end,
          .validator = validatorOf(answer.headers),
          .fields = fieldsOf(answer.headers),
          .servesRanges = answer.status == 206 ||
                          lowerAscii(answer.headers.get("accept-ranges")).find("bytes") != std::string::npos};
}

// A body sent under a Content-Encoding even though only "identity" was asked
// for (stored-gzip objects on cloud storage, compressing proxies). Its bytes
// are not the file's bytes at the file's offsets, and its length is not the
// file's length.
bool encoded(const ResponseHeaders& headers) {
  const std::string coding = lowerAscii(headers.get("content-encoding"));
  return !coding.empty() && coding != "identity";
}

// The answer to a request without a range: only the file from its first byte.
Judgement judgeWhole(const Answer& answer) {
  // Saved decoded, as a browser saves it; the decoded length is known only at the end.
  const Judgement decoded{Meaning::whole, {}, {.length = -1, .end = -1}, true};
  if (answer.status == 200) {
    if (encoded(answer.headers)) return decoded;
    return {Meaning::whole, {}, factsOf(answer, answer.announced, answer.announced)};
  }
  if (answer.status == 206) {
    // A server may answer a plain request with the file's first part: the
    // total is the length, and the rest is asked for as ranges.
    const auto range = parseContentRange(answer.headers.get("content-range"));
    if (range && range->first == 0 && range->total > 0) {
      if (!encoded(answer.headers)) return {Meaning::whole, {}, factsOf(answer, range->total, range->last + 1)};
      // The rest of an encoded body cannot be asked for as ranges.
      if (range->last + 1 == range->total) return decoded;
    }
  }
  // An interim answer curl passed on, 204, a redirect without a Location curl
  // could follow, a 206 that does not start the file, any other success: none
  // of them is the file.
  return {Meaning::failed, statusMessage(answer.status), {}};
}

}  // namespace

std::string validatorOf(const ResponseHeaders& headers) {
  // A weak ETag never satisfies If-Range, and a client that holds an entity
  // tag must not validate with a date (RFC 9110, 13.1.5): a weak ETag means
  // no validator at all, whatever Last-Modified says.
  std::string etag = headers.get("etag");
  if (!etag.empty()) return etag.starts_with("W/") ? std::string() : etag;
  return headers.get("last-modified");
}

std::string statusMessage(long status) {
  if (status == 404) return "That file isn't there any more (404).";
  if (status == 401 || status == 403)
    return "That link isn't public, or it has expired (" + std::to_string(status) + ").";
  return "The server said " + std::to_string(status) + ".";
}

Judgement judgeAnswer(const Asked& asked, const Answer& answer) {
  const long status = answer.status;
  if (status > 399) {
    // The server wants fewer connections, or still counts one that just closed.
    if (asked.shared && (status == 429 || status == 403 || status == 503))
      return {Meaning::refused, statusMessage(status), {}};
    // The part file's length or offset no longer fits the server's file.
    if (asked.ranged && status == 416) return {Meaning::startOver, {}, {}};
    // Too many requests or a server fault: both pass.
    if (status == 429 || status >= 500) return {Meaning::broke, statusMessage(status), {}};
    return {Meaning::failed, statusMessage(status), {}};
  }
  if (!asked.ranged) return judgeWhole(answer);
  // Encoded bytes cannot be written at the file's offsets: from zero, decoded.
  if ((status == 206 || status == 200) && encoded(answer.headers)) return {Meaning::startOver, {}, {}, true};
  // A range answer must be the same file, from the asked offset.
  if (status == 206) {
    const auto range = parseContentRange(answer.headers.get("content-range"));
    const bool sameFile = asked.validator.empty() ? fieldsOf(answer.headers) == asked.fields
                                                  : validatorOf(answer.headers) == asked.validator;
    if (sameFile && range && range->first == asked.from && range->total == asked.length)
      return {Meaning::range, {}, {}};
    return {Meaning::startOver, {}, {}};
  }
  // The whole file again: the server ignores ranges, or its file changed.
  if (status == 200) return {Meaning::startOver, {}, {}};
  return {Meaning::failed, statusMessage(status), {}};
}

}  // namespace tavro
