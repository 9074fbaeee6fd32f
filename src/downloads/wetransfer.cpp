#include "downloads/wetransfer.h"

#include "jobs/acquire_error.h"

namespace tavro {

void viaWeTransfer(const JobPtr&, const std::string&) {
  throw AcquireError("WeTransfer downloads are not built yet.");
}

}  // namespace tavro
