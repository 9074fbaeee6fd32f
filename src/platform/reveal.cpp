#include "platform/reveal.h"

#if !defined(__APPLE__)
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#endif

namespace tavro {

#if defined(__APPLE__)

std::vector<RevealCommand> revealCommands(const std::filesystem::path& path) {
  return {{"/usr/bin/open", {"-R", path.string()}}};
}

#else

std::vector<RevealCommand> revealCommands(const std::filesystem::path& path) {
  // Everything but unreserved characters and "/" is escaped, so the URI can sit
  // inside a GVariant string literal and in a dbus-send list (which splits at commas).
  const std::string uri =
      "file://" + boost::urls::encode(path.string(), boost::urls::unreserved_chars + '/');
  return {
      // org.freedesktop.FileManager1.ShowItems(uris, startup id) opens the folder
      // with the file selected, in whichever file manager owns that bus name.
      {"/usr/bin/gdbus",
       {"call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
        "--object-path", "/org/freedesktop/FileManager1", "--method",
        "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""}},
      {"/usr/bin/dbus-send",
       {"--session", "--print-reply", "--reply-timeout=10000", "--dest=org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
        "array:string:" + uri, "string:"}},
      // Without a file manager on the bus, at least open the folder that holds it.
      {"/usr/bin/xdg-open", {path.parent_path().string()}},
  };
}

#endif

}  // namespace tavro
