/*
 * Keeps the one mutable table of service hosts and builds addresses from its current scheme and
 * port, so replacing the table redirects whatever serviceURL builds afterwards.
 */
#include "links/services.h"

namespace tavro {

ServiceTable realServices() {
  return ServiceTable{
      .DRIVE_HOSTS = {"drive.google.com", "docs.google.com", "drive.usercontent.google.com"},
      .DROPBOX_HOSTS = {"dropbox.com", "dropboxusercontent.com"},
      .WETRANSFER_HOSTS = {"wetransfer.com", "we.tl"},
      .WETRANSFER_SHORT_HOSTS = {"we.tl"},
      .FRAMEIO_HOSTS = {"frame.io", "f.io"},
      .VIMEO_HOSTS = {"vimeo.com"},
      .YOUTUBE_HOSTS = {"youtube.com", "youtu.be", "youtube-nocookie.com"},
      .DRIVE_DOWNLOAD_HOST = "drive.usercontent.google.com",
      .WETRANSFER_WEB_HOST = "wetransfer.com",
      .VIMEO_PLAYER_HOST = "player.vimeo.com",
      .scheme = "https",
      .port = "",
  };
}

// Filled during static initialization, so other static initializers must not rely on it.
ServiceTable SERVICES = realServices();

boost::urls::url serviceURL(std::string_view host, std::string_view path) {
  boost::urls::url url;
  url.set_scheme(SERVICES.scheme);
  url.set_host(host);
  // Setting an empty port would still write the colon after the host.
  if (!SERVICES.port.empty()) url.set_port(SERVICES.port);
  url.set_path(path);
  return url;
}

}  // namespace tavro
