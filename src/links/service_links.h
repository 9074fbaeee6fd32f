// The download addresses built for the file-sharing services.
#pragma once

#include <string>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

namespace tavro {

// The Drive download host's address for a file id:
// /download?id=ID&export=download&confirm=t
boost::urls::url driveDownloadURL(const std::string& id);

// A Dropbox shared link with every "dl" and "raw" item removed and "raw=1"
// appended, so Dropbox sends the file itself instead of its preview page.
boost::urls::url dropboxDownloadURL(boost::urls::url_view link);

}  // namespace tavro
