// Placeholders until the stream downloads land; each fails clearly instead of pretending.
#include "downloads/stream_download.h"
#include "downloads/wetransfer.h"
#include "jobs/acquire_error.h"

namespace tavro {

std::filesystem::path download(const JobPtr&, const std::string&, const std::string&,
                               const std::map<std::string, std::string>&) {
  throw AcquireError("Stream downloads are not built yet.");
}
void viaWeTransfer(const JobPtr&, const std::string&) {
  throw AcquireError("WeTransfer downloads are not built yet.");
}

}  // namespace tavro
