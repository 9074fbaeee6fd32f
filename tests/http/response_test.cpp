/*
 * Compares the text responseText builds from a status and a JSON value, first as a whole and then
 * by its start or end. The later cases cover values that JSON or UTF-8 cannot hold, which must
 * still give a well-formed answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "http/response.h"

namespace tavro {
namespace {

TEST(ResponseText, HeadLinesInOrderAndCompactJson) {
  // The body {"ok":true} is 11 bytes, so one added space would also change Content-Length.
  EXPECT_EQ(responseText(200, {{"ok", true}}),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 11\r\n"
            "Cache-Control: no-store\r\n"
            "Connection: close\r\n"
            "\r\n"
            "{\"ok\":true}");
}

TEST(ResponseText, ReasonPhrases) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "200 OK"}, {400, "400 Bad Request"}, {403, "403 Forbidden"},
      {404, "404 Not Found"}, {500, "500 Error"}};
  for (const auto& [status, line] : cases) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(responseText(status, nlohmann::json::object()).rfind("HTTP/1.1 " + line + "\r\n", 0), 0u)
        << status;
  }
}

TEST(ResponseText, NonFiniteNumbersGiveAnEmptyObjectWithTheStatus) {
  const auto text =
      responseText(400, {{"list", {1, std::numeric_limits<double>::infinity()}}});
  EXPECT_EQ(text.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
  // The length must describe the two bytes of the replacement body, not the value passed in.
  EXPECT_NE(text.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\n\r\n{}"));
  EXPECT_TRUE(responseText(200, {{"x", std::nan("")}}).ends_with("\r\n\r\n{}"));
}

TEST(ResponseText, InvalidUtf8BecomesReplacementCharacters) {
  // By default nlohmann's dump throws on such a byte; here the rest of the title has to survive.
  const auto text = responseText(200, {{"title", std::string("a\xff" "b")}});
  EXPECT_TRUE(text.ends_with("{\"title\":\"a\xEF\xBF\xBD" "b\"}"));
}

}  // namespace
}  // namespace tavro
