/*
 * Binds a loopback socket to port 0, so that the system picks a free port, and reads the chosen
 * number back. The caller owns the returned descriptor and must close it.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/sockets.h"

namespace tavro::test {

int listenOnLoopback(int backlog, int& port) {
  const int fd = openSocket(AF_INET);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The order matters: getsockname can report the port after bind has assigned it. On failure
  // `port` is left untouched.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("could not listen on a loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace tavro::test
