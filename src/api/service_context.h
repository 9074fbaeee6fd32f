// What the endpoints need besides the request and its connection.
#pragma once

#include <functional>
#include <memory>

#include "base/background_tasks.h"
#include "base/config.h"
#include "downloads/host_connections.h"

namespace tavro {

struct ServiceContext {
  // Where slow work runs (previews, updates, revealing a file).
  BackgroundTasks& background;
  // The time of the browser hand-off. The real clock in the product; tests in
  // the same process may move it.
  std::function<HandoffClock::time_point()> now;
  // What the helper learns of servers' connections while it runs, shared by
  // every download; each job keeps it while it runs.
  std::shared_ptr<HostConnections> hosts = std::make_shared<HostConnections>();
};

}  // namespace tavro
