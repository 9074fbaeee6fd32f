// Previews of servers that lie about what they send: a playlist or a session
// description where a movie should be, and a file that arrives a byte at a time.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "preview/preview_fixture.h"
#include "preview/probe.h"
#include "support/media_fixtures.h"
#include "support/raw_server.h"

namespace tavro::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class HostileMedia : public PreviewTest {};

TEST_F(HostileMedia, PlaylistsAndSessionsServedAsMoviesOpenNothingElse) {
  linkSystemMediaTools(TOOLS);
  makeH264Aac(files() / "private.ts", 2);
  std::atomic<int> privateReads = 0;
  // A service only this machine can reach; the preview must never read it.
  http().Get("/private/(.+)", [&](const httplib::Request&, httplib::Response& res) {
    ++privateReads;
    res.status = 404;
  });
  struct Case {
    const char* name;
    std::string body;
  };
  start();
  const std::vector<Case> cases = {
      {"an HLS playlist of a loopback-only service",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + url("/private/clip.ts") + "\n#EXT-X-ENDLIST\n"},
      {"an HLS playlist of a local file",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" + (files() / "private.ts").string() +
           "\n#EXT-X-ENDLIST\n"},
      {"a session description on UDP ports",
       "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=clip\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=video 50004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = "/lies/" + std::to_string(i) + ".mp4";
    const std::string body = cases[i].body;
    http().Get(path, [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "video/mp4"); });
    const json r = probeFile(url(path), "clip.mp4", 20s);
    EXPECT_FALSE(r.value("hasVideo", false)) << r;
    EXPECT_FALSE(r.contains("duration")) << r;
    EXPECT_FALSE(r.contains("thumbnail"));
    EXPECT_EQ(privateReads.load(), 0);
  }
}

TEST_F(HostileMedia, PreviewOfADrippingFileEndsWithWhatTheServerSaid) {
  linkSystemMediaTools(TOOLS);
  // The first-byte request gets its byte; every other read gets a movie's head
  // and then one byte at a time, for ever.
  RawServer dripping([](int fd, const std::string& head, const std::atomic<bool>& stopping) {
    if (head.find("bytes=0-0") != std::string::npos) {
      sendAll(fd, "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-0/100000000\r\n"
                  "Content-Length: 1\r\nConnection: close\r\n\r\nx");
      return;
    }
    if (!sendAll(fd, responseHead(100000000))) return;
    while (!stopping && sendAll(fd, std::string(1, '\0'))) std::this_thread::sleep_for(200ms);
  });
  const std::string address = dripping.url("/clip.mp4");
  const json r = probeFile(address, "clip.mp4", 2s);
  EXPECT_EQ(r, (json{{"title", "clip.mp4"}, {"kind", "file"}, {"trim", true}, {"video", address}}));
}

}  // namespace
}  // namespace tavro::test
