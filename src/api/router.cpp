#include "api/router.h"

#include "api/endpoints.h"
#include "http/access.h"
#include "http/response.h"

namespace tavro {
namespace {

const Route* findRoute(const Request& request, bool needsToken) {
  for (const Route& row : routes()) {
    if (row.needsToken != needsToken || row.path != request.path) continue;
    if (row.method.empty() || row.method == request.method) return &row;
  }
  return nullptr;
}

}  // namespace

const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"", "/ping", false, ping},
      {"", "/send", false, sendFromChrome},
      {"POST", "/tavro", true, startDownload},
      {"POST", "/probe", true, previewLink},
      {"GET", "/jobs", true, listJobs},
      {"GET", "/job", true, showJob},
      {"POST", "/cancel", true, cancelJob},
      {"POST", "/reveal", true, revealJob},
      {"GET", "/inbox", true, collectInbox},
      {"POST", "/update", true, updateTool},
  };
  return table;
}

void route(const Request& request, const ConnectionPtr& connection, const ServiceContext& context) {
  if (!hostAllowed(request)) return respondError(connection, 403, "wrong host");
  // No cross-origin preflight is ever granted.
  if (request.method == "OPTIONS") return respondError(connection, 403, "no");
  if (const Route* open = findRoute(request, false)) {
    return open->handler(request, connection, context);
  }
  if (!tokenMatches(request)) {
    return respondError(connection, 403,
                        "Quorvel's panel and helper don't match. Run Install Quorvel again.");
  }
  if (const Route* guarded = findRoute(request, true)) {
    return guarded->handler(request, connection, context);
  }
  respondError(connection, 404, "not found");
}

}  // namespace tavro
