#include "platform/reveal.h"

#include <string>
#include <vector>

#include "media/process.h"

#if !defined(__APPLE__)
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#endif

namespace tavro {
namespace {

// Runs a program with no job attached and reports whether it exited with 0.
bool ranCleanly(const std::filesystem::path& program, const std::vector<std::string>& args) {
  try {
    return run(nullptr, program, args).code == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

#if defined(__APPLE__)

void revealInFileBrowser(const std::filesystem::path& path) {
  ranCleanly("/usr/bin/open", {"-R", path.string()});
}

#else

void revealInFileBrowser(const std::filesystem::path& path) {
  // Everything but unreserved characters and "/" is escaped, so the URI can sit
  // inside a GVariant string literal and in a dbus-send list (which splits at commas).
  const std::string uri =
      "file://" + boost::urls::encode(path.string(), boost::urls::unreserved_chars + '/');
  // org.freedesktop.FileManager1.ShowItems(uris, startup id) opens the folder
  // with the file selected, in whichever file manager owns that bus name.
  if (ranCleanly("/usr/bin/gdbus",
                 {"call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
                  "--object-path", "/org/freedesktop/FileManager1", "--method",
                  "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""})) {
    return;
  }
  if (ranCleanly("/usr/bin/dbus-send",
                 {"--session", "--print-reply", "--reply-timeout=10000",
                  "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                  "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"})) {
    return;
  }
  // Without a file manager on the bus, at least open the folder that holds it.
  ranCleanly("/usr/bin/xdg-open", {path.parent_path().string()});
}

#endif

}  // namespace tavro
