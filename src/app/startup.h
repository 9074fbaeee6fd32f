// The process entry: fixes the configuration, opens the listeners and serves.
#pragma once

namespace tavro {

// Never returns while the helper serves: ends the process with 0 when it is
// stopped by SIGTERM, SIGINT or SIGHUP, with 1 when 127.0.0.1 cannot be bound.
int runHelper(int argc, char** argv);

}  // namespace tavro
