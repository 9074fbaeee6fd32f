// Placeholders until the naming and finishing steps land; each fails clearly instead of pretending.
#include "downloads/finish.h"
#include "downloads/naming.h"
#include "jobs/acquire_error.h"

namespace tavro {

std::string stamp(double) { throw AcquireError("Naming is not built yet."); }
std::string suffix(const Job&) { throw AcquireError("Naming is not built yet."); }
std::filesystem::path uniqueURL(const std::filesystem::path&, const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
std::string safeName(std::string_view) { throw AcquireError("Naming is not built yet."); }
std::filesystem::path claimUniqueFile(const std::filesystem::path&, const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
std::filesystem::path moveToUnique(const std::filesystem::path&, const std::filesystem::path&,
                                   const std::string&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
std::filesystem::path makeUniqueDir(const std::filesystem::path&, const std::string&) {
  throw AcquireError("Naming is not built yet.");
}
void finishFiles(const JobPtr&, const std::filesystem::path&) {
  throw AcquireError("Finishing is not built yet.");
}
}  // namespace tavro
