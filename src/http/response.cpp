/*
 * Builds a whole HTTP response as one string and passes it to the connection, which sends it and
 * closes. Bodies given as JSON values go through payload, which falls back to "{}" while the
 * status stays as given. Text passed to respondJsonText or writtenResponseText skips that step and
 * is sent unchanged, so the caller must supply finished JSON.
 */
#include "http/response.h"

#include <cmath>

namespace tavro {
namespace {

// JSON has no form for NaN or infinities; nlohmann would quietly write null.
bool holdsNonFinite(const nlohmann::json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    // Iterating an object visits its values, so one NaN at any depth, as in {"a":[1,NaN]}, turns
    // the whole body into "{}".
    for (const auto& item : value) {
      if (holdsNonFinite(item)) return true;
    }
  }
  return false;
}

std::string payload(const nlohmann::json& body) {
  if (holdsNonFinite(body)) return "{}";
  try {
    // Invalid UTF-8 in a text becomes U+FFFD instead of an exception.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return "{}";
  }
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    // An unlisted status such as 500 keeps its number and reads "500 Error".
    default: return "Error";
  }
}

}  // namespace

std::string responseText(int status, const nlohmann::json& body) { return writtenResponseText(status, payload(body)); }

std::string writtenResponseText(int status, std::string_view json) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  text += "Content-Type: application/json\r\n";
  // Counts bytes, not characters: "é" in UTF-8 adds two.
  text += "Content-Length: " + std::to_string(json.size()) + "\r\n";
  text += "Cache-Control: no-store\r\n";
  text += "Connection: close\r\n";
  text += "\r\n";
  text += json;
  return text;
}

void respondJsonText(const ConnectionPtr& connection, int status, std::string_view json) {
  connection->sendAndClose(writtenResponseText(status, json));
}

void respond(const ConnectionPtr& connection, int status, const nlohmann::json& body) {
  connection->sendAndClose(responseText(status, body));
}

void respondError(const ConnectionPtr& connection, int status, const std::string& message) {
  respond(connection, status, {{"error", message}});
}

void respondOk(const ConnectionPtr& connection) { respond(connection, 200, {{"ok", true}}); }

}  // namespace tavro
