// One parsed HTTP request as the endpoints see it.
#pragma once

#include <map>
#include <string>

namespace tavro {

struct Request {
  // The first token of the request line, exactly as sent.
  std::string method;
  // Percent-decoded path without the query; "/" when the target cannot be parsed.
  std::string path;
  // Percent-decoded query items; a repeated name keeps its last value.
  std::map<std::string, std::string> query;
  // Lower-cased names, values trimmed of spaces and tabs; a repeated name keeps its last value.
  std::map<std::string, std::string> headers;
  // Exactly Content-Length bytes.
  std::string body;

  // The header's value, or the empty text when it is absent.
  std::string header(const std::string& lowerName) const;
  // The query item's value, or the empty text when it is absent.
  std::string param(const std::string& name) const;
};

}  // namespace tavro
