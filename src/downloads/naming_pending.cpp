// Placeholder until the finishing step lands; it fails clearly instead of pretending.
#include "downloads/finish.h"
#include "jobs/acquire_error.h"

namespace tavro {

void finishFiles(const JobPtr&, const std::filesystem::path&) {
  throw AcquireError("Finishing is not built yet.");
}

}  // namespace tavro
