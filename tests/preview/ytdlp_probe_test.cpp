// The yt-dlp probe with a stand-in yt-dlp printing recorded documents, and one
// run of the real yt-dlp against a local page.
#include <fstream>

#include <gtest/gtest.h>

#include "jobs/acquire_error.h"
#include "preview/preview_fixture.h"
#include "preview/probe.h"
#include "support/media_fixtures.h"
#include "ytdlp/ytdlp_error.h"

namespace tavro::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Recorded documents; a compiler cache may write __FILE__ as a relative path.
const fs::path DATA = fs::path(TAVRO_TEST_SOURCE_DIR) / "preview" / "data";

class YtDlpProbe : public PreviewTest {
 protected:
  // The link carries the name the probe looks for; removing it, as MissingDownloaderIsNamed does,
  // leaves the script itself untouched.
  YtDlpProbe() { fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", TOOLS / "yt-dlp"); }

  // The shell fragment the stand-in runs after recording its arguments.
  void behave(const std::string& script) { writeFile(TOOLS / "behaviour", script); }
  // The path goes into the shell fragment between single quotes, so it may hold spaces but no
  // single quote.
  void printDocument(const fs::path& file) { behave("cat '" + file.string() + "'\n"); }

  // Arguments are separated by NUL bytes, so one with spaces or line breaks stays whole. A second
  // run replaces the first one's list, and the result is empty when the file does not exist.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::ifstream in(TOOLS / "args", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
    return out;
  }

  // Inside the class this name hides the free function, hence the test:: in front; the document a
  // successful probe returns is dropped.
  std::string errorOf(const std::string& link) {
    return test::errorOf([&] { probeYtDlp(link); });
  }
};

TEST_F(YtDlpProbe, AsksForTheMetadataOfOneVideo) {
  printDocument(DATA / "site-muxed.json");
  probeYtDlp("https://vimeo.example/880001234");
  // The whole list is compared, so an added, missing or reordered option fails the test.
  EXPECT_EQ(args(), (std::vector<std::string>{"-J", "--no-playlist", "--no-warnings", "--no-colors",
                                              "--remote-components", "ejs:github", "--",
                                              "https://vimeo.example/880001234"}));

  // With a deno in TOOLS the probe adds --js-runtimes and its full path, still ahead of "--".
  writeFile(TOOLS / "deno", "#!/bin/sh\n");
  fs::permissions(TOOLS / "deno", fs::perms::owner_all);
  probeYtDlp("-not-an-option");
  // "--" ends the options, so a link that starts with a dash reaches yt-dlp as a link and not as a
  // switch.
  EXPECT_EQ(args(), (std::vector<std::string>{"-J", "--no-playlist", "--no-warnings", "--no-colors",
                                              "--remote-components", "ejs:github", "--js-runtimes",
                                              "deno:" + (TOOLS / "deno").string(), "--", "-not-an-option"}));
}

// Each expected value is the complete result: a key the probe adds or leaves out fails the case.
// The HLS-only document, for instance, must give neither "video" nor "audio", and the muxed one
// "video" alone.
TEST_F(YtDlpProbe, RecordedSites) {
  struct Case {
    const char* document;
    json expected;
  };
  // Numbers compare by value, so 61.0 also matches 61. The top-level fps is separate from the one
  // in each resolution: the muxed case has 23.976 above and 24 in the list. An empty list must be
  // written json::array(), because {} would become null.
  const Case cases[] = {
      {"site-separate-streams.json",
       {{"title", "Harbour at dawn"}, {"kind", "stream"}, {"trim", true}, {"hasVideo", true}, {"hasAudio", true},
        {"duration", 212}, {"thumbnail", "https://img.example/harbour/maxres.jpg"}, {"fps", 25},
        {"resolutions", {{{"height", 1080}, {"fps", 60}}, {{"height", 720}, {"fps", 50}},
                         {{"height", 480}, {"fps", 25}}, {{"height", 240}, {"fps", 25}},
                         {{"height", 144}, {"fps", 25}}}},
        {"video", "https://media.example/135"}, {"audio", "https://media.example/140"}}},
      {"site-muxed.json",
       {{"title", "Studio reel"}, {"kind", "stream"}, {"trim", true}, {"hasVideo", true}, {"hasAudio", true},
        {"duration", 95.4}, {"fps", 23.976},
        {"resolutions", {{{"height", 1080}, {"fps", 24}}, {{"height", 720}, {"fps", 24}}, {{"height", 360}, {"fps", 24}}}},
        {"video", "https://vod.example/720.mp4"}}},
      {"site-hls-only.json",
       {{"title", "Match highlights"}, {"kind", "stream"}, {"trim", true}, {"hasVideo", true}, {"hasAudio", true},
        {"duration", 61.0}, {"thumbnail", "https://cdn.example/poster.jpg"},
        {"resolutions", {{{"height", 1080}, {"fps", 30}}, {{"height", 480}, {"fps", 30}}}}}},
      {"site-single-file.json",
       {{"title", ""}, {"kind", "stream"}, {"trim", true}, {"hasVideo", true}, {"hasAudio", true},
        {"resolutions", json::array()}, {"video", "https://files.example/clip.mp4"}}},
  };
  for (const Case& c : cases) {
    printDocument(DATA / c.document);
    EXPECT_EQ(probeYtDlp("https://site.example/watch"), c.expected) << c.document;
  }
}

// The refusal rests on the printed document, since --no-playlist does not stop yt-dlp from
// describing a link that is nothing but a playlist.
TEST_F(YtDlpProbe, PlaylistIsRefused) {
  printDocument(DATA / "site-playlist.json");
  EXPECT_EQ(errorOf("https://site.example/list"), "That's a playlist. Open one video and copy its link instead.");
}

TEST_F(YtDlpProbe, FailedRunSpeaksThroughTheErrorRules) {
  // The warning comes first on purpose: the message must come from the ERROR line after it.
  const std::string err =
      "WARNING: [generic] Falling back on generic information extractor\n"
      "ERROR: Unsupported URL: https://site.example/nothing\n";
  behave("printf '%s' '" + err + "' >&2\nexit 1\n");
  // The first check ties the probe to ytdlpError for the same stderr text, the second pins the
  // wording, so a change in the shared rules shows up here too.
  EXPECT_EQ(errorOf("https://site.example/nothing"), ytdlpError(err));
  EXPECT_EQ(errorOf("https://site.example/nothing"), "Quorvel doesn't know how to download from that site.");

  // A clean exit that prints no object fails the same way.
  behave("echo '[1, 2]'\necho 'ERROR: [site] x1: Private video. Sign in if you have access' >&2\n");
  // An array is valid JSON but not an object, so stderr decides the message; the newline at the
  // end is the one echo adds.
  EXPECT_EQ(errorOf("https://site.example/x1"), ytdlpError("ERROR: [site] x1: Private video. Sign in if you have access\n"));
  // With nothing on stderr there is no reason to pass on, and the general message is used.
  behave("echo 'not json'\n");
  EXPECT_EQ(errorOf("https://site.example/x1"), "The download failed.");
  // So does a failing run whose output happens to be an object.
  behave("echo '{\"title\": \"t\"}'\necho 'ERROR: boom' >&2\nexit 2\n");
  // The exit code outweighs a usable document, and an error without a special rule is shown
  // without its "ERROR: " prefix.
  EXPECT_EQ(errorOf("https://site.example/x1"), "boom");
}

TEST_F(YtDlpProbe, KeepsTheWholeOfALargeDocument) {
  json info = json::parse(std::ifstream(DATA / "site-muxed.json"));
  // 300000 characters are far more than a pipe usually holds at once (64 KiB on Linux), so the
  // probe has to keep reading while the child writes. A cut document would no longer parse.
  info["description"] = std::string(300000, 'd');
  const fs::path document = sandbox_ / "large.json";
  writeFile(document, info.dump() + "\n");
  printDocument(document);
  EXPECT_EQ(probeYtDlp("https://site.example/long")["video"], "https://vod.example/720.mp4");
}

TEST_F(YtDlpProbe, MissingDownloaderIsNamed) {
  fs::remove(TOOLS / "yt-dlp");
  EXPECT_EQ(errorOf("https://site.example/watch"), "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
}

TEST_F(YtDlpProbe, DispatcherHandsSiteLinksOver) {
  // A playlist document makes the handover visible: its refusal can only come from the yt-dlp
  // probe.
  printDocument(DATA / "site-playlist.json");
  EXPECT_EQ(test::errorOf([] { probe("  https://www.youtube.com/playlist?list=PL0123\n"); }),
            "That's a playlist. Open one video and copy its link instead.");
  // The link is the last argument, and it arrives without the spaces and the newline that
  // surrounded it.
  EXPECT_EQ(args().back(), "https://www.youtube.com/playlist?list=PL0123");
}

// Debian's yt-dlp, through the wrapper that drops the options it predates.
class RealYtDlp : public PreviewTest {};

// The page and its clip come from the test's own server, so the run needs no outside network. The
// page handler is added before start().
TEST_F(RealYtDlp, ReadsALocalPage) {
  if (!linkSystemYtDlp(TOOLS)) GTEST_SKIP() << "no yt-dlp on this system";
  linkSystemMediaTools(TOOLS);
  makeH264Aac(files() / "clip.mp4", 2);
  // "res" gives the html5 extractor the picture's height.
  http().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Local page</title></head><body><video controls>"
                    "<source src=\"/files/clip.mp4\" type=\"video/mp4\" res=\"240\"></video></body></html>",
                    "text/html; charset=utf-8");
  });
  start();
  const json r = probeYtDlp(url("/page.html"));
  // Only the beginning is compared, so text that yt-dlp appends to the title does no harm.
  EXPECT_TRUE(r.value("title", "").starts_with("Local page")) << r.dump();
  EXPECT_EQ(r["kind"], "stream");
  EXPECT_EQ(r["hasVideo"], true);
  // The outer braces make an array holding one object. The page states a height but no frame rate,
  // which gives fps 0.
  EXPECT_EQ(r["resolutions"], (json{{{"height", 240}, {"fps", 0}}}));
  // The page names the clip by a relative path; the result must be the absolute address.
  EXPECT_EQ(r["video"], url("/files/clip.mp4"));
}

}  // namespace
}  // namespace tavro::test
