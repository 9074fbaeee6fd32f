// The first-byte request of the file probe against a real local server.
#include <atomic>
#include <chrono>
#include <condition_variable>

#include <gtest/gtest.h>

#include "jobs/acquire_error.h"
#include "links/first_byte.h"
#include "preview/preview_fixture.h"
#include "preview/probe.h"
#include "support/sandbox.h"

namespace tavro::test {
namespace {

using nlohmann::json;

const std::string WEB_PAGE = "That link opens a web page, not a file. Copy the file's own download link.";
// Expected in place of WEB_PAGE when the link's host is a Google Drive or Docs one.
const std::string GOOGLE_PAGE =
    "Google Drive won't open this file for Quorvel. In Drive, set Share > General access to Anyone "
    "with the link, then try again.";

// Routes are added through http() before start(); url() and urlAt() then give addresses on that
// server, the latter under another host name.
class FileProbeHttp : public PreviewTest {};

TEST_F(FileProbeHttp, AsksForOneByteAsABrowser) {
  writeFile(files() / "clip.mp4", std::string(5000, 'x'));
  start();
  const json r = probeFile(url("/files/clip.mp4"), "Fallback");
  EXPECT_EQ(r, (json{{"title", "Fallback"}, {"kind", "file"}, {"trim", true}, {"video", url("/files/clip.mp4")}}));
  const auto requests = seen();
  // One request in all: no HEAD or second GET goes along with it. The range 0-0 is inclusive, so
  // it asks for the first byte alone out of 5000.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].get_header_value("Range"), "bytes=0-0");
  EXPECT_EQ(requests[0].get_header_value("User-Agent"), BROWSER_UA);
}

TEST_F(FileProbeHttp, StatusAndWebPageRefusals) {
  http().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  http().Get("/locked", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  http().Get("/login", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  http().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    // Mixed case and a charset parameter: the type must still be recognised as a web page.
    res.set_content("<html></html>", "Text/HTML; charset=utf-8");
  });
  http().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/plain");
  });
  http().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/gone"); });
  start();
  EXPECT_EQ(errorOf([&] { probeFile(url("/gone"), "t"); }), "That file isn't there any more (404).");
  // The redirect is followed, and the final 404 decides, not the 302.
  EXPECT_EQ(errorOf([&] { probeFile(url("/moved"), "t"); }), "That file isn't there any more (404).");
  // 401 and 403 count as a web page even though these answers carry no HTML.
  EXPECT_EQ(errorOf([&] { probeFile(url("/locked"), "t"); }), WEB_PAGE);
  EXPECT_EQ(errorOf([&] { probeFile(url("/login"), "t"); }), WEB_PAGE);
  EXPECT_EQ(errorOf([&] { probeFile(url("/page"), "t"); }), WEB_PAGE);
  // The same answer as above, so only the host name changes the message.
  EXPECT_EQ(errorOf([&] { probeFile(urlAt("drive.google.localhost", "/page"), "t"); }), GOOGLE_PAGE);
  EXPECT_EQ(errorOf([&] { probeFile(urlAt("docs.google.localhost", "/locked"), "t"); }), GOOGLE_PAGE);
  // Other statuses are not the probe's to judge.
  EXPECT_EQ(probeFile(url("/broken"), "t")["title"], "t");
}

TEST_F(FileProbeHttp, ServerNamesTheFile) {
  // The filename* form is percent-decoded, so %C3%A9 becomes the two bytes of one character. The
  // plain form is taken as it is, keeping the bare "%" in "100% true.mp4". Without a name the
  // caller's fallback stays.
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=\"clip.mp4\"", "clip.mp4"},
      {"attachment; filename*=UTF-8''%C3%A9t%C3%A9.mov", "\xC3\xA9t\xC3\xA9.mov"},
      {"attachment; filename=\"100% true.mp4\"", "100% true.mp4"},
      {"inline", "Fallback"},
  };
  // The digit in the path is the index into `cases`, so the loop below must stay within that
  // table.
  http().Get("/named/(\\d)", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Disposition", cases[std::stoi(req.matches[1])].first);
    res.set_content("x", "application/octet-stream");
  });
  http().Get("/hop/(\\d)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"redirect.html\"");
    res.set_redirect("/named/" + req.matches[1].str(), 302);
  });
  start();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(probeFile(url("/named/" + std::to_string(i)), "Fallback")["title"], cases[i].second);
    // Only the final response names the file, not a redirect on the way.
    EXPECT_EQ(probeFile(url("/hop/" + std::to_string(i)), "Fallback")["title"], cases[i].second);
  }
}

TEST_F(FileProbeHttp, UnreachableServerNamesItsHost) {
  std::string address;
  {
    // Starting a server yields a real port; leaving the block destroys it, so nothing should be
    // listening at the address any more.
    LocalServer gone;
    gone.start();
    address = gone.url("/clip.mp4");
  }
  const std::string message = errorOf([&] { probeFile(address, "t"); });
  EXPECT_TRUE(message.starts_with("Couldn't reach 127.0.0.1: ")) << message;
  // Some reason must follow the prefix; its wording is left open.
  EXPECT_GT(message.size(), std::string("Couldn't reach 127.0.0.1: ").size());
}

TEST_F(FileProbeHttp, SilentServerTimesOut) {
  // Holds the answer back until the test is done; shared with the server thread.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  // The handler holds its own reference, so the gate lives on if the server thread is still inside
  // it when the test body ends.
  auto gate = std::make_shared<Gate>();
  http().Get("/silent", [gate](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate->m);
    // The predicate covers a gate opened before the wait and spurious wake-ups. The 10 seconds
    // keep the server thread from waiting forever, yet lie far beyond the 500 ms the client
    // allows.
    gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
    res.set_content("x", "video/mp4");
  });
  start();
  // Calls firstByte() directly because it takes the time limit as an argument.
  const std::string message = errorOf([&] { firstByte(url("/silent"), std::chrono::milliseconds(500)); });
  {
    // Set under the mutex, so the change cannot slip in between the handler's check and its sleep
    // and leave the notification unheard.
    std::lock_guard lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  EXPECT_TRUE(message.starts_with("Couldn't reach 127.0.0.1: ")) << message;
}

TEST_F(FileProbeHttp, ServerIgnoringRangeDoesNotSendTheWholeFile) {
  constexpr std::size_t total = std::size_t(1) << 30;
  // Shared with the server thread, which may still be writing when the probe returns.
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  http().Get("/huge.mp4", [sent](const httplib::Request& req, httplib::Response& res) {
    // cpp-httplib cuts the answer to the requested range by itself; forgetting
    // the range makes it a server that ignores "Range".
    const_cast<httplib::Request&>(req).ranges.clear();
    // Called again and again, sending 64 KiB each time, until 1 GiB has gone out or a write fails
    // because the client has closed the connection.
    res.set_chunked_content_provider("video/mp4", [sent](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(1 << 16, 'v');
      if (*sent >= total) {
        sink.done();
        return true;
      }
      *sent += chunk.size();
      return sink.write(chunk.data(), chunk.size());
    });
  });
  start();
  const json r = probeFile(url("/huge.mp4"), "huge.mp4");
  EXPECT_EQ(r["title"], "huge.mp4");
  // `sent` counts what the server handed over, which includes data still in socket buffers. The
  // bound of 64 MiB, or 1024 chunks, leaves room for that while ruling out a full download.
  EXPECT_LT(sent->load(), total / 16);
}

}  // namespace
}  // namespace tavro::test
