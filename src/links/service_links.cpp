#include "links/service_links.h"

#include "links/services.h"

namespace tavro {

boost::urls::url driveDownloadURL(const std::string& id) {
  boost::urls::url url = serviceURL(SERVICES.DRIVE_DOWNLOAD_HOST, "/download");
  // Appended as a query item, so an id taken from a pasted "id=" value is
  // percent-encoded rather than able to add items of its own.
  auto params = url.params();
  params.append({"id", id});
  params.append({"export", "download"});
  params.append({"confirm", "t"});
  return url;
}

boost::urls::url dropboxDownloadURL(boost::urls::url_view link) {
  boost::urls::url url(link);
  // Boost.URL 1.81 reads past the end of the text when it iterates an empty
  // query that a fragment follows; an empty query has no items to drop anyway.
  if (url.has_query() && url.encoded_query().empty()) url.remove_query();
  auto params = url.params();
  for (auto it = params.begin(); it != params.end();) {
    const auto key = (*it).key;
    it = (key == "dl" || key == "raw") ? params.erase(it) : std::next(it);
  }
  // A bare "?" reads as one empty item and would leave a stray "&" before raw=1.
  if (url.has_query() && url.encoded_query().empty()) url.remove_query();
  url.params().append({"raw", "1"});
  return url;
}

}  // namespace tavro
