// Placeholders until link classification lands; each fails clearly.
#include "jobs/acquire_error.h"
#include "links/acquire.h"
#include "links/classify.h"

namespace tavro {

bool hostIs(const std::string&, const std::vector<std::string>&) { return false; }
Source classify(const std::string&) { throw AcquireError("Link classification is not built yet."); }
std::string vimeoPlayerURL(const std::string& url) { return url; }
void acquire(const JobPtr&) { throw AcquireError("Downloads are not built yet."); }

}  // namespace tavro
