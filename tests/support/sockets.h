// Sockets for tests, the same on every system: closed on exec (so a helper
// process a test starts never inherits one) and never raising SIGPIPE when the
// peer has gone. Pipes with both ends closed on exec: openPipe in platform/spawn.h.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tavro::test {

// A new TCP socket of `family` (AF_INET, AF_INET6); -1 with errno set.
int openSocket(int family);

// The next connection waiting on the listening socket `listener`; -1 with errno set.
int acceptConnection(int listener);

// One send of up to `size` bytes; what send returns (-1 with errno set, EPIPE
// for a closed peer).
ssize_t sendSome(int fd, const void* data, std::size_t size);

}  // namespace tavro::test
