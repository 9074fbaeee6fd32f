#include "http/tcp_connection.h"

#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "http/parser.h"
#include "http/response.h"

namespace tavro {

TcpConnection::TcpConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler)
    : socket_(std::move(socket)), handler_(handler) {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
}

void TcpConnection::receive() {
  // Waiting for readability instead of reading into a per-connection buffer
  // keeps a silent connection down to its socket: no thread, no 64 KiB block.
  socket_.async_wait(boost::asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this()](const boost::system::error_code& error) {
                       self->readAvailable(error);
                     });
}

void TcpConnection::readAvailable(const boost::system::error_code& waitError) {
  if (waitError) return close();
  thread_local std::array<char, HEADER_WINDOW> chunk;
  boost::system::error_code error;
  const std::size_t count = socket_.read_some(boost::asio::buffer(chunk), error);
  if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
    return receive();
  }
  const bool peerEnded = error == boost::asio::error::eof;
  if (error && !peerEnded) return close();

  buffer_.append(chunk.data(), count);
  ParseResult result = parse(buffer_);
  if (result.request) {
    buffer_.clear();
    return handle(*result.request);
  }
  if (result.incomplete && !peerEnded) return receive();
  close();
}

void TcpConnection::handle(const Request& request) {
  try {
    handler_(request, shared_from_this());
  } catch (...) {
    // A request the handler had answered keeps its answer (sendAndClose drops
    // this one); any other gets a sentence instead of silence.
    sendAndClose(writtenResponseText(500, R"({"error":"Something went wrong inside Quorvel. Try again."})"));
  }
}

void TcpConnection::sendAndClose(std::string message) {
  if (answered_.exchange(true)) return;
  // An answer nearly always fits the socket's send buffer: write it at once
  // and close, without a further trip through the connection threads. Nothing
  // else is pending on the socket by now, so any thread may do this.
  boost::system::error_code error;
  const std::size_t sent = socket_.write_some(boost::asio::buffer(message), error);
  const bool full = error == boost::asio::error::would_block || error == boost::asio::error::try_again;
  if ((error && !full) || sent == message.size()) return close();
  auto rest = std::make_shared<std::string>(message.substr(sent));
  boost::asio::async_write(
      socket_, boost::asio::buffer(*rest),
      [self = shared_from_this(), rest](const boost::system::error_code&, std::size_t) {
        // A failed send is closed all the same; the peer has gone.
        self->close();
      });
}

void TcpConnection::close() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace tavro
