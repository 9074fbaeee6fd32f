// Placeholder until link classification lands; fails clearly.
#include "jobs/acquire_error.h"
#include "preview/probe.h"

namespace tavro {

nlohmann::json probe(const std::string&) { throw AcquireError("Previews are not built yet."); }

}  // namespace tavro
