// The far end of one request: where its single answer goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/request.h"

namespace tavro {

class Connection {
 public:
  virtual ~Connection() = default;
  // Writes `message` as the last thing on the connection and closes it once the
  // write has completed or failed. Returns at once; callable from any thread.
  virtual void sendAndClose(std::string message) = 0;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Answers one complete request exactly once on its connection.
using RequestHandler = std::function<void(const Request&, const ConnectionPtr&)>;

// Looks at a request's head as soon as it is complete (its body empty): false
// when the handler will refuse the request whatever its body holds, so the
// connection only counts the body's bytes instead of keeping them.
using HeadCheck = std::function<bool(const Request& head)>;

}  // namespace tavro
