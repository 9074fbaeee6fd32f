#include "platform/archive_library.h"

namespace tavro {

std::vector<std::string> archiveLibraryNames() {
#if defined(__APPLE__)
  // Full paths only: a bare name would be looked for in places others can
  // write, the working folder among them. The system's own copy first (every
  // Mac has it, in the shared cache); Homebrew's copies only where it is gone.
  return {"/usr/lib/libarchive.2.dylib", "/opt/homebrew/opt/libarchive/lib/libarchive.13.dylib",
          "/usr/local/opt/libarchive/lib/libarchive.13.dylib"};
#else
  // The loader looks for a bare name only where the system (or LD_LIBRARY_PATH) says.
  return {"libarchive.so.13"};
#endif
}

}  // namespace tavro
