// Placeholders until previews land; each fails clearly.
#include "jobs/acquire_error.h"
#include "preview/probe.h"

namespace tavro {

nlohmann::json probe(const std::string&) { throw AcquireError("Previews are not built yet."); }
nlohmann::json probeYtDlp(const std::string&) { throw AcquireError("Previews are not built yet."); }
nlohmann::json probeFile(const std::string&, const std::string&) {
  throw AcquireError("Previews are not built yet.");
}

}  // namespace tavro
