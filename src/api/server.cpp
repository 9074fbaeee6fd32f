#include "api/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>

#include "api/router.h"
#include "base/log.h"

namespace tavro {
namespace {

// Threads that read requests and run the quick handlers. Loopback requests
// from one panel and one browser are small and answered at once, so a few keep
// up on any machine; one per core would leave an idle helper holding a dozen
// threads or more on a many-core Mac.
constexpr std::size_t CONNECTION_THREADS = 4;

// The system has no such address or family (no IPv6 loopback), as opposed to
// one that is there but taken.
bool addressAbsent(const boost::system::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  return error.value() == EADDRNOTAVAIL || error.value() == EAFNOSUPPORT || error.value() == EPROTONOSUPPORT;
}

}  // namespace

void exitWithFailure() {
  std::fflush(stdout);
  // Other threads may be mid-task; skip the static destructors they could still be using.
  std::_Exit(1);
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      roster_(options_.mostConnections),
      connectionThreads_(CONNECTION_THREADS),
      keepRunning_(boost::asio::make_work_guard(mainLoop_)),
      context_{background_, options_.now},
      handler_([this](const Request& request, const ConnectionPtr& connection) {
        route(request, connection, context_);
      }),
      headCheck_([](const Request& head) { return !headRefusal(head); }) {}

Server::~Server() {
  stop();
  for (auto& listener : listeners_) listener->close();
  // A connection handler still running uses the context and the background
  // tasks, which go before the thread pool would end its threads by itself.
  connectionThreads_.stop();
  connectionThreads_.join();
}

std::optional<std::uint16_t> Server::listen(const std::string& host, std::uint16_t port, Need need) {
  using boost::asio::ip::tcp;
  boost::system::error_code error;
  const tcp::endpoint endpoint(boost::asio::ip::make_address(host, error), port);
  tcp::acceptor acceptor(mainLoop_);
  if (!error) acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
  if (error) {
    log("can't listen on " + host + " " + std::to_string(port));
    if (need == Need::always || !addressAbsent(error)) options_.onRequiredFailure();
    return std::nullopt;
  }

  // Once it serves, a failed listener would free the address for another
  // program, which would then receive the clients' requests and their token.
  auto listener = std::make_unique<Listener>(std::move(acceptor), connectionThreads_.get_executor(),
                                             handler_, headCheck_, roster_, options_.headDeadline, host,
                                             options_.onRequiredFailure);
  const std::uint16_t bound = listener->port();
  log("listening on " + host + " port " + std::to_string(bound));
  listener->acceptNext();
  listeners_.push_back(std::move(listener));
  return bound;
}

void Server::run() { mainLoop_.run(); }

void Server::stop() { mainLoop_.stop(); }

}  // namespace tavro
