// Reading request bodies as JSON objects.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/request.h"

namespace tavro {

// The body as a JSON object; none when it is not JSON or not an object.
std::optional<nlohmann::json> bodyObject(const Request& request);

// The key's text when present and a string; none otherwise.
std::optional<std::string> textField(const nlohmann::json& object, const char* key);

}  // namespace tavro
