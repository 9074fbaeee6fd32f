#include "api/json_body.h"

namespace tavro {

std::optional<nlohmann::json> bodyObject(const Request& request) {
  auto value = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace tavro
