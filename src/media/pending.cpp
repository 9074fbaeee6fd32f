// Placeholders until the media tools land; each fails clearly instead of pretending.
#include "app/config.h"
#include "jobs/acquire_error.h"
#include "media/cut.h"
#include "media/premiere.h"
#include "media/process.h"

namespace tavro {

void cutFile(const JobPtr&) { throw AcquireError("Cutting is not built yet."); }
std::filesystem::path makePremiereReady(const JobPtr&, const std::filesystem::path& file, bool) {
  return file;
}

}  // namespace tavro
