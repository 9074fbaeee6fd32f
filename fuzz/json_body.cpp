// Fuzzes the request body reader against a whole parse of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/json_body.h"
#include "http/body_nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavro::Request request;
  request.body.assign(reinterpret_cast<const char*>(data), size);
  const auto members = tavro::bodyObject(request, {"url", "a", ""});
  // Bodies nested too deeply never reach the reader (the parser refuses them).
  if (!tavro::nestingAllowed(request.body)) return 0;
  const auto whole = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // An object exactly when a whole parse gives one, holding the same members
  // asked for, their arrays and objects emptied.
  if (members.has_value() != whole.is_object()) std::abort();
  if (!members) return 0;
  nlohmann::json expected = nlohmann::json::object();
  for (const char* key : {"url", "a", ""}) {
    const auto found = whole.find(key);
    if (found == whole.end()) continue;
    if (found->is_array())
      expected[key] = nlohmann::json::array();
    else if (found->is_object())
      expected[key] = nlohmann::json::object();
    else
      expected[key] = *found;
  }
  // NaN never comes from JSON text, so == is exact here.
  if (*members != expected) std::abort();
  return 0;
}
