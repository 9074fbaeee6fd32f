// What the endpoints need besides the request and its connection.
#pragma once

#include <functional>

#include "base/background_tasks.h"
#include "base/config.h"

namespace tavro {

struct ServiceContext {
  // Where slow work runs (previews, updates, revealing a file).
  BackgroundTasks& background;
  // The time of the browser hand-off. The real clock in the product; tests in
  // the same process may move it.
  std::function<HandoffClock::time_point()> now;
};

}  // namespace tavro
