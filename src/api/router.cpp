/*
 * Decides which endpoint answers a request, using one static table for both open and guarded
 * paths. headRefusal runs first and needs only the head; route then tries the open rows, the
 * guarded rows and finally 404.
 */
#include "api/router.h"

#include "api/endpoints.h"
#include "http/access.h"
#include "http/response.h"

namespace tavro {
namespace {

// A row with the right path but another method is passed over, so GET "/tavro" finds nothing. The
// returned pointer stays valid because the table is static and const.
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

std::optional<Refusal> headRefusal(const Request& head) {
  if (!hostAllowed(head)) return Refusal{403, "wrong host"};
  // No cross-origin preflight is ever granted.
  if (head.method == "OPTIONS") return Refusal{403, "no"};
  // Any path that is not open needs the token, even one missing from the table: without a token an
  // unknown path gets 403, with it 404.
  if (findRoute(head, false) == nullptr && !tokenMatches(head))
    return Refusal{403, "Quorvel's panel and helper don't match. Run Install Quorvel again."};
  return std::nullopt;
}

void route(const Request& request, const ConnectionPtr& connection, const ServiceContext& context) {
  if (const auto refusal = headRefusal(request))
    return respondError(connection, refusal->status, std::string(refusal->message));
  if (const Route* open = findRoute(request, false)) {
    return open->handler(request, connection, context);
  }
  // The token was already checked by headRefusal above, so this lookup must stay behind that call.
  if (const Route* guarded = findRoute(request, true)) {
    return guarded->handler(request, connection, context);
  }
  respondError(connection, 404, "not found");
}

}  // namespace tavro
