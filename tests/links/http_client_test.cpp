/*
 * Runs the HTTP helpers against servers on this machine and checks what they make of headers,
 * redirects, error pages, dead hosts and malformed text. Tests that need an answer register
 * handlers on a LocalServer, start it, and only then build addresses with its url(). SilentServer
 * plays the host that never answers, so those tests pass a short bound and time the call.
 * Connection failures use a name under .invalid, which never resolves, and port 1 on the loopback
 * address.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/config.h"
#include "jobs/acquire_error.h"
#include "links/http_client.h"
#include "support/local_server.h"
#include "support/silent_server.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

using test::LocalServer;

TEST(HeadKind, TellsFilesFromPages) {
  LocalServer local;
  auto& server = local.server();
  // The logger runs on the server's own threads while the test thread reads these counts, hence
  // the atomics.
  std::atomic<int> requests = 0, heads = 0, strays = 0;
  server.set_logger([&](const httplib::Request& request, const httplib::Response&) {
    ++requests;
    if (request.method == "HEAD") ++heads;
    // Only a HEAD, or a GET of the first byte after a refused HEAD, ever as the browser.
    const bool firstByte = request.method == "GET" && request.get_header_value("Range") == "bytes=0-0";
    if ((request.method != "HEAD" && !firstByte) || request.get_header_value("User-Agent") != BROWSER_UA) ++strays;
  });
  // The strings are captured by value because the handler runs long after this call's parameters
  // are gone.
  auto typed = [&](std::string type, std::string disposition = "") {
    return [type, disposition](const httplib::Request&, httplib::Response& response) {
      if (!disposition.empty()) response.set_header("Content-Disposition", disposition);
      response.set_content("x", type);
    };
  };
  // HEAD answered with `headStatus`; GET with `type`, or with `getStatus` when it is set.
  auto refusing = [&](int headStatus, std::string type, int getStatus = 0) {
    // A handler registered with Get also receives HEAD requests, so it tells them apart by method.
    // With getStatus left at 0 the refused HEAD is followed by a GET that succeeds.
    return [=](const httplib::Request& request, httplib::Response& response) {
      if (request.method == "HEAD") response.status = headStatus;
      else if (getStatus != 0) response.status = getStatus;
      else response.set_content("x", type);
    };
  };
  // Types are matched whatever their case, and parameters after a semicolon are ignored, as
  // /pack-ms shows.
  server.Get("/video", typed("Video/MP4"));
  server.Get("/audio", typed("AUDIO/mpeg"));
  // The generic type says nothing, so the extension in the path decides: .MOV makes it a file,
  // while .zip in the next route does not. An archive needs its own type, as /pack has.
  server.Get("/files/clip.MOV", typed("application/octet-stream"));
  server.Get("/files/archive.zip", typed("application/octet-stream"));
  // Neither the path nor the type tells anything here; only the name in the header marks this as a
  // file, even though it is inline.
  server.Get("/named", typed("application/octet-stream", "inline; filename=\"clip.MOV\""));
  // An attachment is a file whatever its type, so a PDF passes.
  server.Get("/report", typed("application/pdf", "Attachment; filename=report.pdf"));
  server.Get("/page", typed("text/html; charset=utf-8"));
  server.Get("/pack", typed("application/zip"));
  server.Get("/pack-ms", typed("Application/X-Zip-Compressed; charset=binary"));
  // A media type on an error answer must not count. A 404 also leads to no second request, unlike
  // 403, 405 and 501.
  server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("x", "video/mp4");
  });
  server.Get("/signed", refusing(403, "video/mp4"));
  server.Get("/no-head", refusing(405, "video/mp4"));
  server.Get("/no-head-501", refusing(501, "application/zip"));
  server.Get("/refused-page", refusing(405, "text/html"));
  server.Get("/forbidden", refusing(403, "video/mp4", 403));
  server.Get("/broken", refusing(500, "video/mp4"));
  server.Get("/hop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/video"); });
  local.start();

  struct Case { const char* path; bool file; };
  const Case cases[] = {{"/video", true},        {"/audio", true},        {"/files/clip.MOV", true},
                        {"/files/archive.zip", false}, {"/named", true},  {"/report", true},
                        {"/page", false},        {"/pack", true},         {"/pack-ms", true},
                        {"/missing", false},     {"/signed", true},       {"/no-head", true},
                        {"/no-head-501", true},  {"/refused-page", false}, {"/forbidden", false},
                        {"/broken", false},      {"/hop", true}};
  for (const Case& c : cases) {
    const auto kind = headKind(local.url(c.path));
    // An empty result and a kind other than "file" both compare unequal, so the table needs only
    // one flag.
    EXPECT_EQ(kind == std::optional<std::string>("file"), c.file) << c.path;
  }
  // One HEAD a link (two for the redirect), a GET only after a refused HEAD.
  // The server logs a request after answering it, so the last entry may lag.
  const int expected = static_cast<int>(std::size(cases)) + 1 + 5;
  EXPECT_TRUE(test::waitFor([&] { return requests.load() == expected; })) << requests.load();
  EXPECT_EQ(heads.load(), static_cast<int>(std::size(cases)) + 1);
  EXPECT_EQ(strays.load(), 0);
}

TEST(HeadKind, RefusedHeadAndItsGetShareOneBound) {
  // HEAD is refused at once; the GET that follows is never answered.
  test::SilentServer silent;
  LocalServer local;
  const std::string target = silent.url("/clip");
  local.server().Get("/signed", [target](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "HEAD") response.status = 403;
    else response.set_redirect(target);
  });
  local.start();
  const auto started = std::chrono::steady_clock::now();
  // The 500 ms must also end the wait when the follow-up GET hangs behind a redirect. The 5
  // seconds below are slack for a busy machine, not a measure of the bound.
  EXPECT_FALSE(headKind(local.url("/signed"), std::chrono::milliseconds(500)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HeadKind, GivesUpAtItsBoundWhenTheServerNeverAnswers) {
  test::SilentServer silent;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(headKind(silent.url("/clip"), std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(ResolveRedirects, FollowsToTheEndOrKeepsTheLink) {
  LocalServer local;
  local.server().Get("/one", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/two"); });
  local.server().Get("/two", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/three?x=1", 301); });
  local.server().Get("/three", [](const httplib::Request&, httplib::Response& r) { r.set_content("end", "text/plain"); });
  local.start();
  // Location headers without a host are resolved against the address that sent them, and the query
  // of the last hop is kept.
  EXPECT_EQ(resolveRedirects(local.url("/one")), local.url("/three?x=1"));
  // When nothing can be reached the caller gets its own link back, not an error or an empty
  // string.
  EXPECT_EQ(resolveRedirects("http://127.0.0.1:1/we"), "http://127.0.0.1:1/we");
  EXPECT_EQ(resolveRedirects("https://nothing.invalid/t-abc"), "https://nothing.invalid/t-abc");
}

TEST(HttpData, ReturnsErrorPagesAsValuesAndKeepsCookies) {
  LocalServer local;
  local.server().Get("/gone", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_content("no such page", "text/html");
  });
  local.server().Get("/login", [](const httplib::Request&, httplib::Response& r) {
    r.set_header("Set-Cookie", "session=abc123; Path=/");
    r.set_content("welcome", "text/html");
  });
  // Echoes method, cookie, header and body in one string, so a single comparison covers all that
  // was sent.
  local.server().Post("/api", [](const httplib::Request& q, httplib::Response& r) {
    r.set_content(q.method + "|" + q.get_header_value("Cookie") + "|" + q.get_header_value("X-Test") + "|" + q.body,
                  "text/plain");
  });
  local.start();

  EXPECT_EQ(httpData({.url = local.url("/gone")}), std::make_pair(std::string("no such page"), 404));
  // Must come before the /api request: this call receives the session cookie that the next one is
  // expected to send, although the two go through different functions.
  EXPECT_EQ(httpText(local.url("/login")), "welcome");
  const auto [body, status] = httpData(
      {.url = local.url("/api"), .method = "POST", .headers = {{"X-Test", "yes"}}, .body = R"({"a":1})"});
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"(POST|session=abc123|yes|{"a":1})");
}

TEST(HttpData, UnreachableHostsFailWithTheHostName) {
  for (const auto& [url, host] : {std::pair{"http://nothing.invalid/x", "nothing.invalid"},
                                  std::pair{"http://127.0.0.1:1/x", "127.0.0.1"}}) {
    try {
      httpText(url);
      // ADD_FAILURE lets the loop go on to the second host, where FAIL would end the test.
      ADD_FAILURE() << url;
    } catch (const AcquireError& error) {
      // The message names the bare host, without port or path.
      EXPECT_TRUE(error.msg.starts_with(std::string("Couldn't reach ") + host + ": ")) << error.msg;
      EXPECT_GT(error.msg.size(), std::string("Couldn't reach ").size() + std::string(host).size() + 2);
    }
  }
}

TEST(HttpText, ReplacesInvalidUtf8) {
  LocalServer local;
  local.server().Get("/bytes", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("ok \xFF\xFE caf\xC3\xA9 \xE2\x82 end \xED\xA0\x80", "text/html");
  });
  local.start();
  // Each stray byte becomes one replacement character, and a sequence cut short becomes one for
  // both its bytes. An encoded surrogate gives three, one a byte, while the valid accented letter
  // passes through.
  EXPECT_EQ(httpText(local.url("/bytes")),
            "ok \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 \xEF\xBF\xBD end \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavro
