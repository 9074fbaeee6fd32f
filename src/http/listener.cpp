#include "http/listener.h"

#include <cerrno>
#include <chrono>
#include <memory>

#include <boost/asio/strand.hpp>

#include "base/log.h"
#include "http/tcp_connection.h"

namespace tavro {
namespace {

// The process or the system is out of descriptors or memory for now: the
// pending connection stays in the backlog, so accepting again at once would
// spin. Closing connections frees descriptors; try again shortly.
bool outOfResources(const boost::system::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// Failures of one pending connection, not of the listener (see accept(2): Linux
// passes network errors of the new connection through accept).
bool failedConnectionOnly(const boost::system::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  switch (error.value()) {
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ECONNRESET:
      return true;
    default:
      return false;
  }
}

constexpr auto RESOURCE_PAUSE = std::chrono::milliseconds(100);

}  // namespace

Listener::Listener(boost::asio::ip::tcp::acceptor acceptor, boost::asio::any_io_executor connections,
                   const RequestHandler& handler, const HeadCheck& headCheck, ConnectionRoster& roster,
                   std::chrono::milliseconds headDeadline, std::string host, std::function<void()> onFailure)
    : acceptor_(std::move(acceptor)), connections_(std::move(connections)), handler_(handler),
      headCheck_(headCheck), roster_(roster), headDeadline_(headDeadline), host_(std::move(host)),
      onFailure_(std::move(onFailure)), pause_(acceptor_.get_executor()) {}

void Listener::acceptNext() {
  // The new socket belongs to the connection threads, so its reads never run
  // on the main loop; a strand of its own keeps its reads, its head deadline
  // and a close for room from running at once.
  acceptor_.async_accept(boost::asio::make_strand(connections_),
                         [this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
                           accepted(error, std::move(socket));
                         });
}

void Listener::accepted(const boost::system::error_code& error,
                        boost::asio::ip::tcp::socket socket) {
  if (!error) {
    std::make_shared<TcpConnection>(std::move(socket), handler_, headCheck_, roster_, headDeadline_)->start();
    return acceptNext();
  }
  if (error == boost::asio::error::operation_aborted) return;
  if (failedConnectionOnly(error)) return acceptNext();
  if (outOfResources(error)) {
    pause_.expires_after(RESOURCE_PAUSE);
    pause_.async_wait([this](const boost::system::error_code& waitError) {
      if (!waitError) acceptNext();
    });
    return;
  }
  log("listener " + host_ + " failed: " + error.message());
  onFailure_();
}

std::uint16_t Listener::port() const {
  boost::system::error_code error;
  return acceptor_.local_endpoint(error).port();
}

void Listener::close() {
  boost::system::error_code ignored;
  pause_.cancel();
  acceptor_.close(ignored);
}

}  // namespace tavro
