#include "platform/archive_library.h"

namespace tavro {

std::vector<std::string> archiveLibraryNames() {
#if defined(__APPLE__)
  // Homebrew's copy first: the program is built against its headers. The
  // system's copy carries another file name.
  return {"/opt/homebrew/opt/libarchive/lib/libarchive.13.dylib", "/usr/local/opt/libarchive/lib/libarchive.13.dylib",
          "libarchive.13.dylib", "/usr/lib/libarchive.2.dylib"};
#else
  return {"libarchive.so.13"};
#endif
}

}  // namespace tavro
