// Fuzzes link classification on the links it decides without the network:
// hosts of the known services and paths with a media extension. Any other link
// would cost a HEAD request, so it is skipped here by the same tests classify
// itself makes first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/config.h"
#include "jobs/acquire_error.h"
#include "links/classify.h"
#include "links/services.h"
#include "links/url_text.h"

namespace {

bool decidedOffline(const std::string& link) {
  const auto parsed = tavro::parseLink(link);
  const std::string url = parsed ? std::string(parsed->buffer()) : link;
  const std::string ext =
      parsed ? tavro::lowerAscii(tavro::extensionOf(tavro::lastPathSegment(*parsed))) : std::string();
  if (tavro::isMediaExt(ext)) return true;
  const tavro::ServiceTable& services = tavro::SERVICES;
  for (const auto* hosts : {&services.DRIVE_HOSTS, &services.DROPBOX_HOSTS, &services.WETRANSFER_HOSTS,
                            &services.FRAMEIO_HOSTS, &services.VIMEO_HOSTS, &services.YOUTUBE_HOSTS})
    if (tavro::hostIs(url, *hosts)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  if (!decidedOffline(link)) return 0;
  try {
    (void)tavro::classify(link);
  } catch (const tavro::AcquireError&) {
    // The refusal of a Drive folder or of a Drive link without a file is an answer.
  }
  return 0;
}
