// The outside services this helper recognises and talks to, in one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

namespace tavro {

// Host names by role, lower case; matching with hostIs also accepts subdomains,
// so each list names a service's registered domains.
struct ServiceTable {
  std::vector<std::string> DRIVE_HOSTS;       // web, docs, download host
  std::vector<std::string> DROPBOX_HOSTS;     // web, file content host
  std::vector<std::string> WETRANSFER_HOSTS;  // web host, short-link host
  std::vector<std::string> WETRANSFER_SHORT_HOSTS;
  std::vector<std::string> FRAMEIO_HOSTS;     // web host, short-link host
  std::vector<std::string> VIMEO_HOSTS;
  std::vector<std::string> YOUTUBE_HOSTS;     // web, short-link, privacy-enhanced embed host
  std::string DRIVE_DOWNLOAD_HOST;
  std::string WETRANSFER_WEB_HOST;
  std::string VIMEO_PLAYER_HOST;
  // Scheme and port of the addresses built on the single hosts above; an empty
  // port means the scheme's default.
  std::string scheme;
  std::string port;
};

// The real services. Only tests in this process point it elsewhere (at a local
// fixture server), before any request; nothing outside the process can change it.
extern ServiceTable SERVICES;

// The table the helper ships with, for tests that replace SERVICES and put it back.
ServiceTable realServices();

// SERVICES.scheme + "://" + host (+ ":" + SERVICES.port) + path.
boost::urls::url serviceURL(std::string_view host, std::string_view path);

}  // namespace tavro
