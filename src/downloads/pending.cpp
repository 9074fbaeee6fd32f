// Placeholders until the downloads land; each fails clearly instead of pretending.
#include "downloads/finish.h"
#include "downloads/naming.h"
#include "downloads/stream_download.h"
#include "downloads/wetransfer.h"
#include "jobs/acquire_error.h"

namespace tavro {

// The throw takes the place of a result, so callers never receive an empty name they might use.
// The parameters are unnamed because nothing reads them.
std::string stamp(double) { throw AcquireError("Naming is not built yet."); }
std::string suffix(const Job&) { throw AcquireError("Naming is not built yet."); }
std::filesystem::path uniqueURL(const std::filesystem::path&, const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
std::string safeName(std::string_view) { throw AcquireError("Naming is not built yet."); }
// Throws before it touches the folder, so no file is left behind to clean up.
std::filesystem::path claimUniqueFile(const std::filesystem::path&, const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
// The source stays where it was: nothing has moved when the error reaches the caller.
std::filesystem::path moveToUnique(const std::filesystem::path&, const std::filesystem::path&,
                                   const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
std::filesystem::path makeUniqueDir(const std::filesystem::path&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
// finish.cpp and naming_pending.cpp define this same function, and a program may contain only one
// of the three definitions.
void finishFiles(const JobPtr&, const std::filesystem::path&) {
  throw AcquireError("Finishing is not built yet.");
}
// The error travels by exception alone; the job itself is not changed.
std::filesystem::path download(const JobPtr&, const std::string&, const std::string&,
                               const std::map<std::string, std::string>&) {
  throw AcquireError("Stream downloads are not built yet.");
}
void viaWeTransfer(const JobPtr&, const std::string&) {
  throw AcquireError("WeTransfer downloads are not built yet.");
}

}  // namespace tavro
