// Placeholders until the downloads land; each fails clearly instead of pretending.
#include "links/acquire.h"
#include "jobs/acquire_error.h"

namespace tavro {

void acquire(const JobPtr&) { throw AcquireError("Downloads are not built yet."); }

}  // namespace tavro
