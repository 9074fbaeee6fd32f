// The preview entry point: link checks, classification and the action per kind.
#include <gtest/gtest.h>

#include "jobs/acquire_error.h"
#include "preview/preview_fixture.h"
#include "preview/probe.h"

namespace tavro::test {
namespace {

using nlohmann::json;

const std::string NOT_A_LINK = "That doesn't look like a link. Copy the whole address, starting with https://";

// The test:: qualifier is needed because this overload hides the one that takes a callable. An
// accepted link gives "(no error)", which then fails the comparison.
std::string errorOf(const std::string& pasted) {
  return test::errorOf([&] { probe(pasted); });
}

class Probe : public PreviewTest {
 protected:
  // Requests for any path: a one-byte file, named by the server when the path says so.
  void serveAnything() {
    // The two checks are independent: a "/named/" path gets its header here and still receives the
    // one-byte body below.
    http().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      if (req.path.starts_with("/named/")) res.set_header("Content-Disposition", "attachment; filename=\"server.mp4\"");
      if (req.path.starts_with("/page")) res.set_content("<html></html>", "text/html");
      else res.set_content("x", "application/octet-stream");
    });
    start();
  }
  // The target (path and query, as sent) of the only request the server saw.
  std::string onlyTarget() {
    // Counts every request since the test began, so call it before a second probe. EXPECT_EQ does
    // not return, hence the check for an empty list before back().
    const auto requests = seen();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.back().target;
  }
};

// Each entry lacks a usable http or https scheme. "localhost:8080/clip.mp4" is the subtle one:
// what stands before its first colon reads like a scheme.
TEST_F(Probe, RefusesWhatIsNotAWebLink) {
  for (const char* pasted : {"", "   ", "example.com/clip.mp4", "ftp://example.com/clip.mp4",
                             "file:///Users/me/clip.mp4", "localhost:8080/clip.mp4", "mailto:me@example.com",
                             "http//example.com/clip.mp4"})
    EXPECT_EQ(errorOf(pasted), NOT_A_LINK) << pasted;
}

TEST_F(Probe, DirectLinkTrimmedAnyCaseSchemeAndDecodedTitle) {
  serveAnything();
  const json r = probe(" \t" + url("/media/My%20Clip.mp4") + " \n");
  EXPECT_EQ(r["title"], "My Clip.mp4");
  EXPECT_EQ(r["kind"], "file");
  EXPECT_EQ(onlyTarget(), "/media/My%20Clip.mp4");

  // Replaces the first four characters, "http", and leaves the rest of the address alone.
  const std::string upper = "HTTP" + url("/media/b%C3%A4r.mov").substr(4);
  EXPECT_EQ(probe(upper)["title"], "b\xC3\xA4r.mov");
}

TEST_F(Probe, ServerNameBeatsTheFallbackTitle) {
  serveAnything();
  // Without the header the title would be "My Clip.mp4", taken from the path.
  EXPECT_EQ(probe(url("/named/My%20Clip.mp4"))["title"], "server.mp4");
}

TEST_F(Probe, DropboxLinksAskForTheRawFile) {
  SERVICES.DROPBOX_HOSTS = {"dropbox.localhost"};
  serveAnything();
  const std::pair<std::string, std::string> cases[] = {
      {"/s/abc/My%20Clip.mov?dl=0", "/s/abc/My%20Clip.mov?raw=1"},
      {"/scl/fi/xyz/clip.mov?rlkey=k1&dl=0", "/scl/fi/xyz/clip.mov?rlkey=k1&raw=1"},
      {"/scl/fi/xyz/clip.mov?raw=0&rlkey=k%26&dl=1&st=9", "/scl/fi/xyz/clip.mov?rlkey=k%26&st=9&raw=1"},
      {"/s/abc/clip.mov", "/s/abc/clip.mov?raw=1"},
      {"/s/abc/clip.mov?", "/s/abc/clip.mov?raw=1"},
  };
  // seen() keeps growing over the loop, so the count before each link is needed to show that the
  // link caused exactly one request.
  std::size_t before = 0;
  for (const auto& [path, sent] : cases) {
    const json r = probe(urlAt("www.dropbox.localhost", path));
    EXPECT_EQ(r["video"], urlAt("www.dropbox.localhost", sent));
    const auto requests = seen();
    // Fatal, because back() on an empty list is undefined.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, sent);
    before = requests.size();
  }
  EXPECT_EQ(probe(urlAt("www.dropbox.localhost", "/s/abc/My%20Clip.mov?dl=0"))["title"], "My Clip.mov");
}

// The file id is taken from the path and put into a new address on the download host; the usp item
// is dropped. Scheme, host and port all come from SERVICES, which lets the local server stand in,
// and the fixture restores the table afterwards.
TEST_F(Probe, DriveFilesGoToTheDownloadAddress) {
  SERVICES.DRIVE_HOSTS = {"drive.google.localhost"};
  SERVICES.DRIVE_DOWNLOAD_HOST = "files.google.localhost";
  SERVICES.scheme = "http";
  serveAnything();
  // Set once the server is running, and before the first probe, which builds its address from it.
  SERVICES.port = port();
  const std::string id = "1AbCdEfGhIjKlMnOpQrStUvWxYz_-0123";
  const json r = probe(urlAt("drive.google.localhost", "/file/d/" + id + "/view?usp=sharing"));
  EXPECT_EQ(r["title"], "Google Drive file");
  EXPECT_EQ(r["video"], urlAt("files.google.localhost", "/download?id=" + id + "&export=download&confirm=t"));
  // Checked before the next probe adds a second request.
  EXPECT_EQ(onlyTarget(), "/download?id=" + id + "&export=download&confirm=t");

  // An id from the "id" item is percent-encoded, never able to add items of its own.
  EXPECT_EQ(probe(urlAt("drive.google.localhost", "/open?id=a%20b%26x"))["video"],
            urlAt("files.google.localhost", "/download?id=a%20b%26x&export=download&confirm=t"));
  EXPECT_EQ(errorOf(urlAt("drive.google.localhost", "/drive/folders/" + id)),
            "That's a Google Drive folder. Open it and copy the link of each video instead.");
}

TEST_F(Probe, DriveRefusalUsesTheGoogleWording) {
  SERVICES.DRIVE_HOSTS = {"drive.google.localhost"};
  // The host name must contain "google", since the wording is chosen by host.
  SERVICES.DRIVE_DOWNLOAD_HOST = "drive.google.localhost";
  SERVICES.scheme = "http";
  http().Get("/download", [](const httplib::Request&, httplib::Response& res) {
    // The page comes with status 200, so only its content type gives it away, and the charset part
    // must not hide that.
    res.set_content("<html>sign in</html>", "text/html; charset=utf-8");
  });
  start();
  SERVICES.port = port();
  EXPECT_EQ(errorOf(urlAt("drive.google.localhost", "/open?id=1AbCdEfGhIjKl")),
            "Google Drive won't open this file for Quorvel. In Drive, set Share > General access to Anyone "
            "with the link, then try again.");
}

TEST_F(Probe, WeTransferAnswersWithoutTheNetwork) {
  // No server runs: any request would fail.
  for (const char* link : {"https://wetransfer.com/downloads/0123456789abcdef/fedcba", "https://we.tl/t-AbCdEf"})
    EXPECT_EQ(probe(link), (json{{"title", "WeTransfer"}, {"kind", "none"}, {"trim", false}})) << link;
}

TEST_F(Probe, FrameIoSharePagesAreRefused) {
  // The link alone is enough for the refusal: this test registers no route and starts no server.
  EXPECT_EQ(errorOf("https://app.frame.io/reviews/0f1e2d3c-aaaa/bbbb"),
            "Frame.io share pages need you signed in, so Quorvel can't open them. In Frame.io press "
            "Download, then in your browser's downloads list right-click the file, choose Copy Download "
            "Link, and paste that here.");
}

}  // namespace
}  // namespace tavro::test
