// Access checks and dispatch of one parsed request to its endpoint.
#pragma once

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

// Answers `request` exactly once on `connection`: the host check, OPTIONS
// refusal, the open endpoints, the token check, then the endpoint or 404.
void route(const Request& request, const ConnectionPtr& connection, const ServiceContext& context);

}  // namespace tavro
