/*
 * Checks how a link is sorted into a kind of source, and which value goes on with it, before
 * anything is downloaded. Most links are settled by their host, path or query; Drive links without
 * a usable file id must throw an AcquireError with words for the user. A link on an unknown host
 * is settled by its media extension or, failing that, by the content type a local server reports.
 * The host matching and the Vimeo rewriting are also tested alone, with tables that name the
 * failing link.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "jobs/acquire_error.h"
#include "links/classify.h"
#include "support/local_server.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

using Kind = Source::Kind;

// 33 characters with both _ and - near the end, so a reader that stopped at either would return a
// shorter id.
std::string drive33 = "1AbCdEfGhIjKlMnOpQrStUvWxYz012_-9";

TEST(Classify, KnownServicesByHost) {
  struct Case { std::string url; Source expected; };
  // Drive links yield the bare file id, while the other kinds keep a link. The nine characters in
  // /file/d/123456789 do not count as an id, so the query's id is used, and Doc%2DId is decoded to
  // Doc-Id. On frame.io the .MP4 ending decides between direct and frameio. Vimeo's nine-digit
  // page becomes a player link, but 12345 is too short and stays as written, capital V included.
  const std::vector<Case> cases = {
      {"https://drive.google.com/file/d/" + drive33 + "/view?usp=sharing", {Kind::drive, drive33}},
      {"https://drive.google.com/open?id=OpenId_123", {Kind::drive, "OpenId_123"}},
      {"https://drive.google.com/file/d/123456789/view?id=FromQuery", {Kind::drive, "FromQuery"}},
      {"https://docs.google.com/uc?export=download&id=Doc%2DId", {Kind::drive, "Doc-Id"}},
      {"https://WWW.DROPBOX.COM/s/abc/clip.mp4?dl=0", {Kind::dropbox, "https://WWW.DROPBOX.COM/s/abc/clip.mp4?dl=0"}},
      {"https://dl.dropboxusercontent.com/s/abc/clip.mov", {Kind::dropbox, "https://dl.dropboxusercontent.com/s/abc/clip.mov"}},
      {"https://wetransfer.com/downloads/abc/def", {Kind::wetransfer, "https://wetransfer.com/downloads/abc/def"}},
      {"https://we.tl/t-AbCdEf", {Kind::wetransfer, "https://we.tl/t-AbCdEf"}},
      {"https://app.frame.io/reviews/abc/clip.MP4", {Kind::direct, "https://app.frame.io/reviews/abc/clip.MP4"}},
      {"https://app.frame.io/reviews/abc-def", {Kind::frameio, "https://app.frame.io/reviews/abc-def"}},
      {"https://f.io/AbCd", {Kind::frameio, "https://f.io/AbCd"}},
      {"https://vimeo.com/123456789", {Kind::ytdlp, "https://player.vimeo.com/video/123456789"}},
      {"https://Vimeo.com/12345", {Kind::ytdlp, "https://Vimeo.com/12345"}},
      {"https://www.youtube.com/watch?v=abc", {Kind::ytdlp, "https://www.youtube.com/watch?v=abc"}},
      {"https://youtu.be/abc", {Kind::ytdlp, "https://youtu.be/abc"}},
      {"https://www.youtube-nocookie.com/embed/abc", {Kind::ytdlp, "https://www.youtube-nocookie.com/embed/abc"}},
      // Look-alikes are other sites: they fall through to the media-extension test.
      {"https://notdropbox.com/clip.mp4", {Kind::direct, "https://notdropbox.com/clip.mp4"}},
      {"https://www.dropbox.com.example.net/clip.mov", {Kind::direct, "https://www.dropbox.com.example.net/clip.mov"}},
      {"https://myyoutube.com/clip.MOV", {Kind::direct, "https://myyoutube.com/clip.MOV"}},
      {"https://example.com/my clip.mp4", {Kind::direct, "https://example.com/my%20clip.mp4"}},
  };
  for (const auto& c : cases) {
    const Source got = classify(c.url);
    EXPECT_EQ(got.kind, c.expected.kind) << c.url;
    EXPECT_EQ(got.value, c.expected.value) << c.url;
  }
}

TEST(Classify, RefusedDriveLinks) {
  const std::string folder = "That's a Google Drive folder. Open it and copy the link of each video instead.";
  const std::string noFile =
      "Quorvel couldn't find the file in that Google Drive link. Use Share > Copy link on the file.";
  // The message is a reference to one of the two strings above, which outlive the loop.
  struct Case { const char* url; const std::string& message; };
  // The folder link is refused as a folder even though its query has an id. 123456789 is again no
  // id, and this time no query makes up for it. In the fourth link id=abc belongs to the fragment,
  // so the query is empty.
  for (auto c : {Case{"https://drive.google.com/drive/folders/1AbCdEfGhIjK?id=abc", folder},
                 Case{"https://drive.google.com/file/d/123456789/view", noFile},
                 Case{"https://drive.google.com/open?id=", noFile},
                 // An empty query before a fragment once crashed the query reader.
                 Case{"https://drive.google.com/open?#id=abc", noFile},
                 Case{"https://docs.google.com/document", noFile}}) {
    try {
      classify(c.url);
      // Reached when classify returns instead of throwing.
      ADD_FAILURE() << c.url;
    } catch (const AcquireError& error) {
      EXPECT_EQ(error.msg, c.message) << c.url;
    }
  }
}

TEST(Classify, UnknownHostsAskTheServerOnlyWithoutMediaExtension) {
  test::LocalServer local;
  std::atomic<int> requests = 0;
  // Runs on the server's threads, hence the atomic counter. It also counts requests that no
  // handler matches, so a needless question about Clip.MOV would show up.
  local.server().set_logger([&](const httplib::Request&, const httplib::Response&) { ++requests; });
  local.server().Get("/watch", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>", "text/html"); });
  local.server().Get("/stream", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "video/mp4"); });
  local.start();

  // The extension settles it whatever its case, so the server is not asked.
  EXPECT_EQ(classify(local.url("/media/Clip.MOV")), (Source{Kind::direct, local.url("/media/Clip.MOV")}));
  EXPECT_EQ(requests.load(), 0);
  // With no extension the content type decides: text/html goes to yt-dlp, and video/mp4 in the
  // next check is a direct file.
  EXPECT_EQ(classify(local.url("/watch")), (Source{Kind::ytdlp, local.url("/watch")}));
  EXPECT_EQ(classify(local.url("/stream")), (Source{Kind::direct, local.url("/stream")}));
  // The server logs a request after answering it, so the count may lag.
  EXPECT_TRUE(test::waitFor([&] { return requests.load() == 2; }));
  // Nothing is expected to listen on port 1. A server that cannot be asked leaves the link to
  // yt-dlp and raises no error.
  EXPECT_EQ(classify("http://127.0.0.1:1/watch"), (Source{Kind::ytdlp, "http://127.0.0.1:1/watch"}));
}

TEST(HostIs, MatchesEntriesAndTheirSubdomainsOnly) {
  const std::vector<std::string> hosts = {"dropbox.com", "we.tl"};
  EXPECT_TRUE(hostIs("https://DropBox.com/x", hosts));
  EXPECT_TRUE(hostIs("https://www.dropbox.com/x", hosts));
  // Two labels below we.tl still match, and the port is left out of the comparison.
  EXPECT_TRUE(hostIs("http://a.b.we.tl:8080/x", hosts));
  // The ending alone is not enough: a dot must come before the entry.
  EXPECT_FALSE(hostIs("https://notdropbox.com/x", hosts));
  EXPECT_FALSE(hostIs("https://dropbox.com.evil.net/x", hosts));
  EXPECT_FALSE(hostIs("not a link", hosts));
  // A mailto link has no host part, so the name after the colon does not count.
  EXPECT_FALSE(hostIs("mailto:dropbox.com", hosts));
}

TEST(VimeoPlayerURL, RewritesPageLinks) {
  struct Case { const char* page; const char* player; };
  // The id needs six digits: 222222 is taken, 12345 is not. In the showcase link the number after
  // /video/ wins over 111111. A following part such as abcdef0123 becomes h, but the capitals and
  // the five-letter abcde are dropped. A filled h in the query wins over the path, while an empty
  // one falls back to it. Fragments are cut off, and links without a usable id come back
  // unchanged.
  for (auto c : {Case{"https://vimeo.com/channels/staffpicks/123456789", "https://player.vimeo.com/video/123456789"},
                 Case{"https://vimeo.com/123456789/abcdef0123", "https://player.vimeo.com/video/123456789?h=abcdef0123"},
                 Case{"https://vimeo.com/123456789/ABCDEF0123", "https://player.vimeo.com/video/123456789"},
                 Case{"https://vimeo.com/123456789/abcdef0123?h=fromquery", "https://player.vimeo.com/video/123456789?h=fromquery"},
                 Case{"https://vimeo.com/123456789/abcde", "https://player.vimeo.com/video/123456789"},
                 Case{"https://vimeo.com/123456789?#t=10", "https://player.vimeo.com/video/123456789"},
                 Case{"https://vimeo.com/123456789/abcdef0123?h=#x", "https://player.vimeo.com/video/123456789?h=abcdef0123"},
                 Case{"https://vimeo.com/showcase/111111/video/222222", "https://player.vimeo.com/video/222222"},
                 Case{"https://vimeo.com/12345", "https://vimeo.com/12345"},
                 Case{"https://vimeo.com/about", "https://vimeo.com/about"},
                 Case{"https://player.vimeo.com/video/123456789?h=x", "https://player.vimeo.com/video/123456789?h=x"},
                 // Arabic-Indic digits are numeric too; they travel percent-encoded.
                 Case{"https://vimeo.com/\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6",
                      "https://player.vimeo.com/video/%D9%A1%D9%A2%D9%A3%D9%A4%D9%A5%D9%A6"}}) {
    EXPECT_EQ(vimeoPlayerURL(c.page), c.player) << c.page;
  }
}

}  // namespace
}  // namespace tavro
