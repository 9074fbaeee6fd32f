// One accepted loopback connection: reads until a request is complete, hands
// it to the request handler, and carries its single answer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http/connection.h"

namespace tavro {

class TcpConnection : public Connection, public std::enable_shared_from_this<TcpConnection> {
 public:
  TcpConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler);

  // Waits for the next bytes without holding a thread; calls itself again
  // while the request is incomplete.
  void receive();
  // Only the first call answers; a later one is dropped.
  void sendAndClose(std::string message) override;

 private:
  void readAvailable(const boost::system::error_code& waitError);
  // Runs the handler; a failure escaping it is answered, never passed on to
  // the connection threads, where it would end the process.
  void handle(const Request& request);
  void close();

  boost::asio::ip::tcp::socket socket_;
  const RequestHandler& handler_;
  std::string buffer_;  // everything received so far
  std::atomic<bool> answered_ = false;
};

}  // namespace tavro
