// The one entry point of previews: check the pasted link and probe it by kind.
#include "preview/probe.h"

#include <optional>

#include "jobs/acquire_error.h"
#include "links/classify.h"
#include "links/link_messages.h"
#include "links/service_links.h"
#include "links/url_text.h"
#include "preview/text.h"

namespace tavro {
namespace {

// The last non-empty path segment, percent-decoded when that works, as the title to use
// when the server does not name the file.
std::string fallbackTitle(boost::urls::url_view url) {
  std::string last;
  // A trailing "/" leaves an empty segment; the name is the one before it.
  for (const auto segment : url.encoded_segments())
    if (!segment.empty()) last = std::string(segment.data(), segment.size());
  return percentDecodedOr(last);
}

}  // namespace

nlohmann::json probe(const std::string& pasted) {
  const auto url = parseWebLink(pasted);
  if (!url) throw AcquireError(NOT_A_LINK_MESSAGE);

  const Source source = classify(std::string(url->buffer()));
  switch (source.kind) {
    case Source::Kind::ytdlp:
      return probeYtDlp(source.value);
    case Source::Kind::drive:
      return probeFile(std::string(driveDownloadURL(source.value).buffer()), "Google Drive file");
    case Source::Kind::dropbox: {
      const auto link = parseLink(source.value);
      if (!link) throw AcquireError(NOT_A_LINK_MESSAGE);
      return probeFile(std::string(dropboxDownloadURL(*link).buffer()), fallbackTitle(*url));
    }
    case Source::Kind::wetransfer:
      return {{"title", "WeTransfer"}, {"kind", "none"}, {"trim", false}};
    case Source::Kind::frameio:
      throw AcquireError(FRAMEIO_MESSAGE);
    case Source::Kind::direct:
      return probeFile(source.value, fallbackTitle(*url));
  }
  throw AcquireError(NOT_A_LINK_MESSAGE);
}

}  // namespace tavro
