/*
 * Feeds raw HTTP text to parse and checks what comes back: whether it is finished, still waiting
 * or refused, and then the fields of the request. The larger tests loop over tables or cut
 * positions and name the failing case in their message. Nesting is tested both through parse and
 * directly on BodyNesting, which takes a body in pieces. Each test builds its own input, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "http/body_nesting.h"
#include "http/parser.h"

namespace tavro {
namespace {

// `depth` arrays, one inside the next.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A POST whose body is `body`, with its length declared.
std::string post(const std::string& body) {
  // The length counts bytes and matches the body exactly, so such a message is never short and its
  // outcome depends on the nesting alone.
  return "POST /send HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Folds the request and the incomplete flag of a ParseResult into one value that a table can
// compare.
enum class Outcome { complete, incomplete, malformed };

Outcome outcomeOf(const ParseResult& result) {
  // The request is looked at first; malformed is what remains when there is neither a request nor
  // a wait for more bytes.
  if (result.request) return Outcome::complete;
  return result.incomplete ? Outcome::incomplete : Outcome::malformed;
}

struct OutcomeCase {
  const char* name;
  std::string data;
  Outcome expected;
};

TEST(Parse, OutcomesByInput) {
  // Ends after the Host line without a blank line, so a case can add its own Content-Length and
  // finish the head itself.
  const std::string head = "POST /tavro HTTP/1.1\r\nHost: h\r\n";
  // The window rows count the whole head: "GET /ping HTTP/1.1\r\n" is 20 bytes, "X: " 3 and the
  // closing "\r\n\r\n" 4, so 65536 - 27 letters make exactly 65536 bytes, the largest head
  // accepted. In the mixed nesting row the outer object, 63 arrays and the inner object add up to
  // 65 levels. Nesting is judged on what has arrived, even before the body is whole, but not on
  // bytes past the declared length.
  const std::vector<OutcomeCase> cases = {
      {"no blank line yet", "GET /ping HTTP/1.1\r\nHost: h\r\n", Outcome::incomplete},
      {"blank line", "GET /ping HTTP/1.1\r\n\r\n", Outcome::complete},
      {"bare line feeds are no blank line", "GET /ping HTTP/1.1\n\n", Outcome::incomplete},
      {"request line of one token", "GET\r\n\r\n", Outcome::malformed},
      {"runs of spaces count as one", "GET    /ping\r\n\r\n", Outcome::complete},
      {"body shorter than declared", head + "Content-Length: 5\r\n\r\nabc", Outcome::incomplete},
      {"body longer than declared", head + "Content-Length: 5\r\n\r\nabcdefg", Outcome::complete},
      {"length not a number", head + "Content-Length: five\r\n\r\n", Outcome::complete},
      {"length with a plus sign", head + "Content-Length: +2\r\n\r\nab", Outcome::complete},
      {"length at the cap, body pending", head + "Content-Length: 1000000\r\n\r\n", Outcome::incomplete},
      {"length one above the cap", head + "Content-Length: 1000001\r\n\r\n", Outcome::malformed},
      {"length too long to represent", head + "Content-Length: 99999999999999999999999\r\n\r\n",
       Outcome::malformed},
      {"negative length", head + "Content-Length: -5\r\n\r\nabcdef", Outcome::malformed},
      {"minus zero", head + "Content-Length: -0\r\n\r\n", Outcome::complete},
      {"65535 bytes without blank line", std::string(65535, 'a'), Outcome::incomplete},
      {"65536 bytes without blank line", std::string(65536, 'a'), Outcome::malformed},
      {"70000 bytes without blank line", std::string(70000, 'a'), Outcome::malformed},
      {"head ending at the window's last byte", "GET /ping HTTP/1.1\r\nX: " + std::string(65536 - 27, 'p') + "\r\n\r\n",
       Outcome::complete},
      {"head ending one byte past the window", "GET /ping HTTP/1.1\r\nX: " + std::string(65537 - 27, 'p') + "\r\n\r\n",
       Outcome::malformed},
      {"body nested 64 deep", post(nested(64)), Outcome::complete},
      {"body nested 65 deep", post(nested(65)), Outcome::malformed},
      {"objects and arrays nested 65 deep", post(R"({"a":)" + std::string(63, '[') + "{}" + std::string(63, ']') + "}"),
       Outcome::malformed},
      {"65 levels arrived of a longer body", head + "Content-Length: 1000\r\n\r\n" + std::string(65, '['),
       Outcome::malformed},
      {"65 levels past the declared length", head + "Content-Length: 64\r\n\r\n" + std::string(65, '['),
       Outcome::complete},
      {"brackets inside strings", post(R"({"url":")" + std::string(100, '[') + R"(\"[[[[", "b": "\\"})"),
       Outcome::complete},
      {"deep again after a string", post(R"(["\\\"", )" + nested(64) + "]"), Outcome::malformed},
      {"closing brackets first count for nothing", post(std::string(10, ']') + nested(64)), Outcome::complete},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeOf(parse(c.data)), c.expected) << c.name;
}

TEST(BodyNesting, PiecesAddUpToTheWholeAndStayRefused) {
  // The outer object and 64 arrays make 65 levels, one too many; the bracket and brace inside the
  // string must not count.
  const std::string body = R"({"a": "[\"{", "b": )" + std::string(64, '[') + "1" + std::string(64, ']') + "}";
  EXPECT_FALSE(nestingAllowed(body));
  // Both ends are included, so one piece is empty at the first and last cut. A cut right after the
  // backslash needs the escape remembered: otherwise the next quote would close the string, the
  // later quotes would swap roles, and the 64 brackets would pass as string text.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    BodyNesting nesting;
    const bool first = nesting.take(std::string_view(body).substr(0, cut));
    const bool second = nesting.take(std::string_view(body).substr(cut));
    // Either piece may be the one refused, depending on where the limit is crossed, so only the
    // pair is checked.
    EXPECT_FALSE(first && second) << cut;
    // Once refused, always refused.
    EXPECT_FALSE(nesting.take("]]]]")) << cut;
  }
}

TEST(Parse, SplitReadsStayIncompleteUntilTheBlankLineArrives) {
  const std::string whole = "POST /cancel?id=ab12cd34 HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi";
  // Stops one byte short of the whole. The last cut has the full head but only "h" of the two
  // declared body bytes, and that still counts as incomplete.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_EQ(outcomeOf(parse(whole.substr(0, cut))), Outcome::incomplete) << cut;
  }
  const auto request = parse(whole).request;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "hi");
  EXPECT_EQ(request->param("id"), "ab12cd34");
}

TEST(Parse, BodyIsExactlyTheDeclaredLength) {
  // Seven bytes follow the head and five are declared, so "fg" must stay out of the body.
  const auto request = parse("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdefg").request;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "abcde");
  // A length that is no number acts as zero: the request is complete and "abc" is left out.
  const auto noLength = parse("POST / HTTP/1.1\r\nContent-Length: x\r\n\r\nabc").request;
  ASSERT_TRUE(noLength);
  EXPECT_EQ(noLength->body, "");
}

TEST(Parse, HeadersAreLowerCasedTrimmedAndLastWins) {
  const auto request = parse(
                           "GET /ping HTTP/1.1\r\n"
                           "X-Tavro-Token: \t  first  \t\r\n"
                           "x-tavro-TOKEN:   second   \r\n"
                           "no colon here\r\n"
                           "Spaced Name : kept\r\n"
                           "Empty:\r\n"
                           "Url: http://a/b:c\r\n\r\n")
                           .request;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("x-tavro-token"), "second");
  // Only the value is trimmed. The space before the colon stays in the key, so a lookup has to
  // include it.
  EXPECT_EQ(request->header("spaced name "), "kept");
  EXPECT_TRUE(request->headers.contains("empty"));
  // The line splits at its first colon, so later ones stay in the value.
  EXPECT_EQ(request->header("url"), "http://a/b:c");
  // Seven lines leave four entries: the two token lines share a key, and the line without a colon
  // is dropped.
  EXPECT_EQ(request->headers.size(), 4u);
}

TEST(Parse, MethodIsKeptAsSent) {
  const auto request = parse("get /ping HTTP/1.1\r\n\r\n").request;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "get");
}

TEST(Parse, TargetPathAndQuery) {
  struct Case {
    const char* target;
    std::string path;
    std::map<std::string, std::string> query;
  };
  // A broken percent escape resets the path to "/" and drops the query as well. A plus sign is not
  // turned into a space. An empty query still gives one entry, with an empty name and value.
  const std::vector<Case> cases = {
      {"/job?id=one&id=two", "/job", {{"id", "two"}}},
      {"/job?name=a%20b", "/job", {{"name", "a b"}}},
      {"/job?flag", "/job", {{"flag", ""}}},
      {"/job?x=a+b", "/job", {{"x", "a+b"}}},
      {"/a%20b/c", "/a b/c", {}},
      {"/bad%zz?id=1", "/", {}},
      {"/with space", "/with", {}},  // the rest is the protocol version
      // A fragment is no part of a target; after an empty query it once
      // sent the query reader past the end of the text.
      {"/job?id=1#frag", "/job", {{"id", "1"}}},
      {"/job?#x", "/job", {{"", ""}}},
      {"/?#", "/", {{"", ""}}},
  };
  for (const auto& c : cases) {
    const auto request = parse(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n").request;
    // Stops the test here, since the checks below dereference the request.
    ASSERT_TRUE(request) << c.target;
    EXPECT_EQ(request->path, c.path) << c.target;
    EXPECT_EQ(request->query, c.query) << c.target;
  }
}

TEST(Parse, InvalidUtf8InTheHeadIsReplaced) {
  const auto request = parse("GET /ping HTTP/1.1\r\nName: a\xff" "b\r\n\r\n").request;
  ASSERT_TRUE(request);
  // The single bad byte becomes U+FFFD, three bytes in UTF-8. The literals are split because "b"
  // is a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(request->header("name"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tavro
