// Bodies read as JSON objects: only the members asked for are built, each as
// the endpoints see it, and anything that is not one JSON object is none.
#include <gtest/gtest.h>

#include "api/json_body.h"

namespace tavro {
namespace {

// Asks for `url` and `start` only, so any other key in a row's body counts as one nobody asked
// for.
std::optional<nlohmann::json> read(const std::string& body) {
  Request request;
  request.body = body;
  return bodyObject(request, {"url", "start"});
}

TEST(JsonBody, OnlyTheMembersAskedForAreKept) {
  // An array or object under a wanted key loses its contents but not its kind, so an endpoint can
  // still tell a wrong type from a missing member. Depth counts the body's own object: with 63
  // arrays inside it makes 64, which is accepted, and with 64 it makes 65. That refuses the whole
  // body, although `url` is fine and the deep member isn't wanted.
  const struct {
    const char* what;
    std::string body;
    std::optional<nlohmann::json> members;
  } cases[] = {
      {"both", R"({"url": "https://x", "start": 2.5, "other": [1, {"url": 3}]})",
       nlohmann::json{{"url", "https://x"}, {"start", 2.5}}},
      {"a repeated key keeps its last value", R"({"url": "a", "url": "b"})", nlohmann::json{{"url", "b"}}},
      {"members inside members are not the body's", R"({"x": {"url": "a", "start": 1}})", nlohmann::json::object()},
      {"an array or object member comes back empty, its kind kept",
       R"({"url": [1, [2, {"a": 3}]], "start": {"url": "x"}})",
       nlohmann::json{{"url", nlohmann::json::array()}, {"start", nlohmann::json::object()}}},
      {"other kinds as they are", R"({"url": null, "start": true})", nlohmann::json{{"url", nullptr}, {"start", true}}},
      {"empty object", "{}", nlohmann::json::object()},
      {"an array", R"([{"url": "a"}])", std::nullopt},
      {"a string", R"("url")", std::nullopt},
      {"a number", "3", std::nullopt},
      {"nothing", "", std::nullopt},
      {"not JSON", R"({"url": "a")", std::nullopt},
      {"text after the object", R"({"url": "a"} x)", std::nullopt},
      {"invalid UTF-8 in a string", "{\"url\": \"\xFF\"}", std::nullopt},
      {"nested 64 deep", R"({"a":)" + std::string(63, '[') + std::string(63, ']') + R"(, "url": "a"})",
       nlohmann::json{{"url", "a"}}},
      {"nested 65 deep", R"({"a":)" + std::string(64, '[') + std::string(64, ']') + R"(, "url": "a"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The comparison keeps "no object" apart from "an object with none of the members": the first
    // is nullopt, the second an empty object.
    EXPECT_EQ(read(c.body), c.members);
  }
}

}  // namespace
}  // namespace tavro
