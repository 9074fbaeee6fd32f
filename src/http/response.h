// The one way every endpoint answers: a JSON body, then the connection closes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/connection.h"

namespace tavro {

// The complete response text: head lines in their fixed order, then compact JSON.
// Never throws: a body that cannot be written as JSON becomes "{}".
std::string responseText(int status, const nlohmann::json& body);
// The same around a body already written as compact JSON.
std::string writtenResponseText(int status, std::string_view json);

// Writes the response and closes the connection.
void respond(const ConnectionPtr& connection, int status, const nlohmann::json& body);
// Writes the response around `json`, already written as compact JSON.
void respondJsonText(const ConnectionPtr& connection, int status, std::string_view json);
// {"error": message}
void respondError(const ConnectionPtr& connection, int status, const std::string& message);
// 200 {"ok": true}
void respondOk(const ConnectionPtr& connection);

}  // namespace tavro
