#include "downloads/answer_rules.h"

#include "downloads/content_range.h"

namespace tavro {

std::string validatorOf(const ResponseHeaders& headers) {
  // A weak ETag never satisfies If-Range.
  std::string etag = headers.get("etag");
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return headers.get("last-modified");
}

std::string statusMessage(long status) {
  if (status == 404) return "That file isn't there any more (404).";
  if (status == 401 || status == 403)
    return "That link isn't public, or it has expired (" + std::to_string(status) + ").";
  return "The server said " + std::to_string(status) + ".";
}

Judgement judgeAnswer(const Asked& asked, long status, const ResponseHeaders& headers) {
  if (status > 399) {
    // The server wants fewer connections, or still counts one that just closed.
    if (asked.shared && (status == 429 || status == 403 || status == 503))
      return {Meaning::refused, statusMessage(status)};
    // The part file's length or offset no longer fits the server's file.
    if (asked.ranged && status == 416) return {Meaning::startOver, {}};
    // Too many requests or a server fault: both pass.
    if (status == 429 || status >= 500) return {Meaning::broke, statusMessage(status)};
    return {Meaning::failed, statusMessage(status)};
  }
  if (!asked.ranged) return {Meaning::whole, {}};
  // A range answer must be the same file, from the asked offset.
  if (status == 206 && validatorOf(headers) == asked.validator) {
    const auto range = parseContentRange(headers.get("content-range"));
    if (range && range->first == asked.from && range->total == asked.length) return {Meaning::range, {}};
  }
  return {Meaning::startOver, {}};
}

}  // namespace tavro
