#include "support/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {

#if defined(__APPLE__)

namespace {

// No SOCK_CLOEXEC, accept4 or MSG_NOSIGNAL: each descriptor gets close-on-exec
// and SO_NOSIGPIPE right after it is made. Tests start their children after
// setting up, so nothing is started in the gap.
int prepared(int fd) {
  if (fd < 0) return fd;
  const int on = 1;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int openSocket(int family) { return prepared(::socket(family, SOCK_STREAM, 0)); }

int acceptConnection(int listener) { return prepared(::accept(listener, nullptr, nullptr)); }

ssize_t sendSome(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, 0); }

#else

int openSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int acceptConnection(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

ssize_t sendSome(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

#endif

}  // namespace tavro::test
