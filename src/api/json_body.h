// Reading request bodies as JSON objects.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/request.h"

namespace tavro {

// The members named in `keys` of the body, read as a JSON object; none when the
// body is not JSON or not an object. A member that is an array or an object
// comes back empty: the endpoints look no deeper than a member's type. Only
// what is asked for is built, so a large body costs no tree of its values.
std::optional<nlohmann::json> bodyObject(const Request& request, std::initializer_list<std::string_view> keys);

// The key's text when present and a string; none otherwise.
std::optional<std::string> textField(const nlohmann::json& object, const char* key);

}  // namespace tavro
