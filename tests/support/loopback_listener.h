// A listening TCP socket on 127.0.0.1 with a port the system picked.
#pragma once

namespace tavro::test {

// Returns the listening descriptor and sets `port`; throws when it cannot listen.
int listenOnLoopback(int backlog, int& port);

}  // namespace tavro::test
