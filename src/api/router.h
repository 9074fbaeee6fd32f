// Access checks and dispatch of one parsed request to its endpoint.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "api/service_context.h"
#include "http/connection.h"
#include "http/request.h"

namespace tavro {

using Handler = void (*)(const Request&, const ConnectionPtr&, const ServiceContext&);

// One row of the API: an empty method matches every method but "OPTIONS".
struct Route {
  std::string_view method;
  std::string_view path;
  bool needsToken;
  Handler handler;
};

// The helper's whole API.
const std::vector<Route>& routes();

// The answer a request gets from its head alone, whatever its body holds.
struct Refusal {
  int status;
  std::string_view message;
};

// The refusal of a head: a wrong host, OPTIONS, or a guarded route without the
// right token; none when the request goes on to its endpoint (or 404).
std::optional<Refusal> headRefusal(const Request& head);

// Answers `request` exactly once on `connection`: the head's refusal (see
// headRefusal), the open endpoints, the guarded endpoints, or 404.
void route(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);

}  // namespace tavro
