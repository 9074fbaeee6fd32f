#include "http/tcp_connection.h"

#include <algorithm>
#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "http/response.h"

namespace tavro {

TcpConnection::TcpConnection(boost::asio::ip::tcp::socket socket, const RequestHandler& handler,
                             const HeadCheck& headCheck, ConnectionRoster& roster,
                             std::chrono::milliseconds headDeadline)
    : socket_(std::move(socket)), handler_(handler), headCheck_(headCheck), roster_(roster),
      headDeadline_(headDeadline), headTimer_(socket_.get_executor()) {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
}

TcpConnection::~TcpConnection() {
  if (ticket_) roster_.left(*ticket_);
}

void TcpConnection::start() {
  // Admitted on the accepting thread, in the order the connections came, so
  // the roster's "waited longest" is their real order.
  ticket_ = roster_.admit([weak = weak_from_this()] {
    // The roster decides on the accepting thread; the close itself waits its
    // turn on the connection's strand, behind any read in progress.
    if (const auto self = weak.lock())
      boost::asio::post(self->socket_.get_executor(), [self] { self->closeUnanswered(); });
  });
  if (!ticket_) return close();
  // The deadline and the first wait are set up on the strand: the accepting
  // thread is not it, and a close for room (posted there later, by a later
  // admission) must not meet them half set up.
  boost::asio::post(socket_.get_executor(), [self = shared_from_this()] { self->join(); });
}

void TcpConnection::join() {
  // Set once: bytes trickling in never move it.
  headTimer_.expires_after(headDeadline_);
  headTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (!error && !self->headComplete_) self->closeUnanswered();
  });
  receive();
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
  if (waitError) return closeUnanswered();
  thread_local std::array<char, HEADER_WINDOW> chunk;
  boost::system::error_code error;
  const std::size_t count = socket_.read_some(boost::asio::buffer(chunk), error);
  if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
    return receive();
  }
  const bool peerEnded = error == boost::asio::error::eof;
  if (error && !peerEnded) return closeUnanswered();

  if (count > 0) roster_.heard(*ticket_);
  if (!take(std::string_view(chunk.data(), count))) return closeUnanswered();
  if (head_ && !headComplete_) {
    headComplete_ = true;
    headTimer_.cancel();
  }
  if (head_ && bodyReceived_ >= head_->bodyLength) {
    // Closed for room since its last read: it gets no answer.
    if (!roster_.busy(*ticket_)) return closeUnanswered();
    Request request = std::move(head_->request);
    // The buffer holds no more than the body by now.
    if (keepBody_) request.body = std::move(buffer_);
    buffer_.clear();
    head_.reset();
    return handle(request);
  }
  if (peerEnded) return closeUnanswered();
  receive();
}

bool TcpConnection::take(std::string_view bytes) {
  if (!head_) {
    const std::size_t searched = buffer_.size();
    buffer_.append(bytes);
    const std::optional<std::size_t> end = headEnd(buffer_, searched);
    // A head that ends past the window is refused however the bytes arrived
    // (see parse).
    if (!end) return buffer_.size() < HEADER_WINDOW;
    if (*end > HEADER_WINDOW) return false;
    head_ = parseHead(std::string_view(buffer_).substr(0, *end));
    if (!head_) return false;
    keepBody_ = !headCheck_ || headCheck_(head_->request);
    const std::string_view early = std::string_view(buffer_).substr(*end);
    bodyReceived_ = early.size();
    const std::string_view body = early.substr(0, head_->bodyLength);
    if (!nesting_.take(body)) return false;
    buffer_ = keepBody_ ? std::string(body) : std::string();
    return true;
  }
  const std::size_t wanted = head_->bodyLength - std::min(bodyReceived_, head_->bodyLength);
  const std::string_view body = bytes.substr(0, std::min(wanted, bytes.size()));
  // Every body byte is looked at, kept or not, so a refused head with a body
  // nested too deeply ends as parse says it does.
  if (!nesting_.take(body)) return false;
  if (keepBody_) buffer_.append(body);
  bodyReceived_ += bytes.size();
  return true;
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
  // else is pending on the socket by now (the head deadline has stopped and
  // the roster no longer closes it for room), so any thread may do this.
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

void TcpConnection::closeUnanswered() {
  headTimer_.cancel();
  close();
}

void TcpConnection::close() {
  if (closed_.exchange(true)) return;
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (ticket_) roster_.left(*ticket_);
}

}  // namespace tavro
