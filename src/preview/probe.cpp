// The one entry point of previews: check the pasted link and probe it by kind.
#include "preview/probe.h"

#include <optional>

#include <boost/url/parse.hpp>

#include "jobs/acquire_error.h"
#include "links/classify.h"
#include "links/services.h"
#include "links/url_text.h"
#include "preview/text.h"
#include "ytdlp/unicode_trim.h"

namespace tavro {
namespace {

const char* const NOT_A_LINK = "That doesn't look like a link. Copy the whole address, starting with https://";

// The last non-empty path segment, percent-decoded when that works, as the title to use
// when the server does not name the file.
std::string fallbackTitle(boost::urls::url_view url) {
  std::string last;
  // A trailing "/" leaves an empty segment; the name is the one before it.
  for (const auto segment : url.encoded_segments())
    if (!segment.empty()) last = std::string(segment.data(), segment.size());
  return percentDecodedOr(last);
}

boost::urls::url parsedOrRefused(const std::string& address) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed) throw AcquireError(NOT_A_LINK);
  return boost::urls::url(*parsed);
}

// The Drive download address for a file id. The id goes in as it came: the
// ids Drive hands out are letters, digits, "_" and "-".
std::string driveDownloadAddress(const std::string& id) {
  const std::string base(serviceURL(SERVICES.DRIVE_DOWNLOAD_HOST, "/download").buffer());
  return std::string(parsedOrRefused(base + "?id=" + id + "&export=download&confirm=t").buffer());
}

// The shared link rewritten to serve the file's bytes: any "dl" or "raw" item
// goes, and "raw=1" comes last.
std::string dropboxRawAddress(const std::string& link) {
  boost::urls::url url = parsedOrRefused(link);
  auto params = url.params();
  for (auto it = params.begin(); it != params.end();)
    it = (*it).key == "dl" || (*it).key == "raw" ? params.erase(it) : std::next(it);
  // "?" alone reads as one empty item; it would leave a stray "&" before raw=1.
  if (url.has_query() && url.encoded_query().empty()) url.remove_query();
  url.params().append({"raw", "1"});
  return std::string(url.buffer());
}

}  // namespace

nlohmann::json probe(const std::string& pasted) {
  const auto url = parseLink(trimSpacesAndLineBreaks(pasted));
  if (!url) throw AcquireError(NOT_A_LINK);
  const std::string scheme = lowerAscii(url->scheme());
  if (scheme != "http" && scheme != "https") throw AcquireError(NOT_A_LINK);

  const Source source = classify(std::string(url->buffer()));
  switch (source.kind) {
    case Source::Kind::ytdlp:
      return probeYtDlp(source.value);
    case Source::Kind::drive:
      return probeFile(driveDownloadAddress(source.value), "Google Drive file");
    case Source::Kind::dropbox:
      return probeFile(dropboxRawAddress(source.value), fallbackTitle(*url));
    case Source::Kind::wetransfer:
      return {{"title", "WeTransfer"}, {"kind", "none"}, {"trim", false}};
    case Source::Kind::frameio:
      throw AcquireError(
          "Frame.io share pages need you signed in, so Quorvel can't open them. In Frame.io press "
          "Download, then in your browser's downloads list right-click the file, choose Copy Download "
          "Link, and paste that here.");
    case Source::Kind::direct:
      return probeFile(source.value, fallbackTitle(*url));
  }
  throw AcquireError(NOT_A_LINK);
}

}  // namespace tavro
