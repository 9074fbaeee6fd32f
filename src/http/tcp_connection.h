// One accepted loopback connection: reads until a request is complete, hands
// it to the request handler, and carries its single answer.
#pragma once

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
  void sendAndClose(std::string message) override;

 private:
  void readAvailable(const boost::system::error_code& waitError);
  void close();

  boost::asio::ip::tcp::socket socket_;
  const RequestHandler& handler_;
  std::string buffer_;  // everything received so far
};

}  // namespace tavro
