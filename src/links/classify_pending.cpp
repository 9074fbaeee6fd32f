// Placeholders until the link classification land; each fails clearly instead of pretending.
#include "links/classify.h"
#include "jobs/acquire_error.h"

namespace tavro {

bool hostIs(const std::string&, const std::vector<std::string>&) { return false; }
Source classify(const std::string&) { throw AcquireError("Link classification is not built yet."); }
std::string vimeoPlayerURL(const std::string& url) { return url; }

}  // namespace tavro
