#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "jobs/acquire_error.h"
#include "support/hevc_probe.h"
#include "support/local_server.h"
#include "support/media_fixtures.h"
#include "support/wait_for.h"
#include "ytdlp/ytdlp_download.h"
#include "ytdlp_fixture.h"

namespace tavro::test {
namespace {

using Args = std::vector<std::string>;

Args operator+(Args left, const Args& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

const std::string kLink = "https://video.example/watch?v=1";
const Args kAvFormat = {
    "-f",
    "bv*[dynamic_range=SDR][has_drm!=?true]+ba[has_drm!=?true]/b[dynamic_range=SDR][has_drm!=?true]/"
    "bv*[has_drm!=?true]+ba[has_drm!=?true]/b[has_drm!=?true]"};
const Args kPrinting = {
    "--progress-template",
    "download:FP %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
    "%(progress.total_bytes_estimate)s",
    "--print", "before_dl:FT %(title)s", "--print", "after_move:FF %(filepath)s",
    "--remote-components", "ejs:github"};

// The message of the AcquireError that `step` throws, or "" when it returns.
template <class Step>
std::string failureOf(Step&& step) {
  try {
    step();
  } catch (const AcquireError& error) {
    return error.msg;
  }
  return "";
}

// "codec_type:codec_name" of each stream, as the system's ffprobe reads the file.
std::vector<std::string> streamsOf(const std::filesystem::path& file) {
  const std::string command = std::string(TAVRO_FFPROBE) + " -v error -show_entries stream=codec_type,codec_name "
                              "-of csv=p=0 '" + file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> streams;
  char line[256];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // csv writes codec_name before codec_type.
    const auto comma = text.find(',');
    if (comma != std::string::npos) streams.push_back(text.substr(comma + 1) + ":" + text.substr(0, comma));
  }
  return streams;
}

double durationOf(const std::filesystem::path& file) {
  const std::string command = std::string(TAVRO_FFPROBE) + " -v error -show_entries format=duration -of csv=p=0 '" +
                              file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char line[64] = {};
  if (!pipe || !fgets(line, sizeof line, pipe.get())) return -1;
  return std::stod(line);
}

class ViaYtDlp : public YtdlpFixture {
 protected:
  void addTool(const std::string& name) const {
    std::filesystem::create_symlink(TAVRO_TRUE, tools() / name);
  }
  // Shell lines that put a file at out/<name> and report it as the finished file.
  std::string finishes(const std::string& name, const std::string& from = "") const {
    const auto path = (out() / name).string();
    const std::string make = from.empty() ? "printf data > '" + path + "'\n"
                                          : "cp '" + from + "' '" + path + "'\n";
    return "mkdir -p '" + out().string() + "'\n" + make + "echo 'FF " + path + "'\n";
  }
};

TEST_F(ViaYtDlp, MissingToolStartsNothingAndLeavesTheStage) {
  auto missing = job();
  EXPECT_EQ(failureOf([&] { viaYtDlp(missing, kLink); }),
            "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
  EXPECT_EQ(missing->stage, "Waiting");

  // Present but not executable counts as missing too.
  writeFile(tools() / "yt-dlp", "#!/bin/sh\n");
  EXPECT_EQ(failureOf([&] { viaYtDlp(missing, kLink); }),
            "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
}

TEST_F(ViaYtDlp, ArgumentListsFollowModeHeightRangeAndTools) {
  fakeYtDlp("echo 'ERROR: stop here' >&2\nexit 1\n");
  const std::string dir = out().string();
  const std::string deno = "deno:" + (tools() / "deno").string();
  const Args head = {"--no-playlist", "--newline", "--progress", "--no-colors", "--windows-filenames",
                     "-P", dir, "-P", "temp:" + dir + "/.tavro-parts", "-o"};
  {
    SCOPED_TRACE("picture and sound, no options, no other tools");
    auto plain = std::make_shared<Job>(kLink, out() / "");  // a trailing slash is not passed on
    EXPECT_EQ(failureOf([&] { viaYtDlp(plain, kLink); }), "stop here");
    EXPECT_EQ(plain->stage, "Finding the best quality");
    const Args expected =
        head + Args{"%(title).150B.%(ext)s"} + kAvFormat +
        Args{"-S", "res,fps,vcodec:h264,acodec:aac,vbr,abr", "--merge-output-format", "mp4"} +
        kPrinting + Args{"--concurrent-fragments", "4", "--", kLink};
    EXPECT_EQ(recordedArgs(), expected);
  }
  addTool("deno");
  {
    SCOPED_TRACE("picture and sound, height, both ends, deno");
    auto ranged = job("av");
    ranged->maxHeight = 720;
    ranged->start = 0;
    ranged->end = 75.5;
    failureOf([&] { viaYtDlp(ranged, kLink); });
    const Args expected =
        head + Args{"%(title).150B [0m00s-1m15s] 720p.%(ext)s"} + kAvFormat +
        Args{"-S", "res:720,fps,vcodec:h264,acodec:aac,vbr,abr", "--merge-output-format", "mp4",
             "--download-sections", "*0.0-75.5"} +
        kPrinting + Args{"--js-runtimes", deno, "--concurrent-fragments", "4", "--", kLink};
    EXPECT_EQ(recordedArgs(), expected);
  }
  addTool("ffmpeg");
  {
    SCOPED_TRACE("picture only, height, start only, ffmpeg and deno");
    auto video = job("video");
    video->maxHeight = 1080;
    video->start = 10;
    failureOf([&] { viaYtDlp(video, kLink); });
    const Args expected =
        head +
        Args{"%(title).150B [0m10s-end] 1080p (video only).%(ext)s",
             "-f", "bv*[dynamic_range=SDR][has_drm!=?true]/bv*[has_drm!=?true]/b[has_drm!=?true]",
             "-S", "res:1080,fps,vcodec:h264,vbr", "--download-sections", "*10.0-inf"} +
        kPrinting + Args{"--ffmpeg-location", tools().string(), "--js-runtimes", deno, "--concurrent-fragments", "4", "--", kLink};
    EXPECT_EQ(recordedArgs(), expected);
  }
  std::filesystem::remove(tools() / "deno");
  {
    SCOPED_TRACE("sound only ignores the height; end only");
    auto audio = job("audio");
    audio->maxHeight = 720;
    audio->end = 30;
    failureOf([&] { viaYtDlp(audio, kLink); });
    const Args expected =
        head +
        Args{"%(title).150B [0m00s-0m30s] (audio only).%(ext)s",
             "-f", "ba[has_drm!=?true]/b[has_drm!=?true]", "-S", "abr,acodec:aac", "-x",
             "--audio-format", "wav", "--download-sections", "*0.0-30.0"} +
        kPrinting + Args{"--ffmpeg-location", tools().string(), "--concurrent-fragments", "4", "--", kLink};
    EXPECT_EQ(recordedArgs(), expected);
  }
}

TEST_F(ViaYtDlp, FinishedRunRecordsTheFileTitleAndProgress) {
  fakeYtDlp("echo 'FT Clip'\n"
            "echo 'FP downloading 100 100 NA'\n"
            "echo 'FP downloading 10 100 NA'\n"
            "echo 'FP finished 100 100 NA'\n"
            "echo 'WARNING: something minor' >&2\n" +
            finishes("Clip.mp4"));
  auto done = job();
  viaYtDlp(done, kLink);
  EXPECT_EQ(done->files, std::vector<std::string>{(out() / "Clip.mp4").string()});
  EXPECT_EQ(done->title, "Clip");
  EXPECT_EQ(done->stage, "Downloading audio");
  EXPECT_EQ(done->percent, 100);
}

TEST_F(ViaYtDlp, FailuresBecomeTheEditorsSentence) {
  struct Case {
    const char* what;
    std::string behaviour;
    std::string message;
  };
  const Case cases[] = {
      {"non-zero exit", "echo 'ERROR: [generic] x: Unsupported URL: https://a.b/' >&2\nexit 1\n",
       "Quorvel doesn't know how to download from that site."},
      {"non-zero exit although a file was reported",
       finishes("Clip.mp4") + "echo 'ERROR: Postprocessing: Conversion failed!' >&2\nexit 1\n",
       "Postprocessing: Conversion failed!"},
      {"exit 0 with a reported path that does not exist",
       "echo 'FF " + (out() / "gone.mp4").string() + "'\necho 'WARNING: odd ending' >&2\nexit 0\n",
       "WARNING: odd ending"},
      {"exit 0 without a reported path and nothing said", "exit 0\n", "The download failed."},
  };
  fakeYtDlp("");
  for (const auto& c : cases) {
    writeFile(tools() / "behaviour", c.behaviour);
    auto failing = job();
    EXPECT_EQ(failureOf([&] { viaYtDlp(failing, kLink); }), c.message) << c.what;
    EXPECT_TRUE(failing->files.empty()) << c.what;
  }
}

TEST_F(ViaYtDlp, CancelWhileRunningTerminatesTheTool) {
  fakeYtDlp("echo 'FT Clip'\nexec sleep 30\n");
  auto running = job();
  auto result =
      std::async(std::launch::async, [&] { return failureOf([&] { viaYtDlp(running, kLink); }); });
  ASSERT_TRUE(waitFor([&] {
    return locked([&] { return running->process && running->stage == "Downloading"; });
  }));
  locked([&] {
    running->cancelled = true;
    running->process->cancel();
  });
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), "Cancelled");
}

TEST_F(ViaYtDlp, CancelledJobFailsEvenWhenTheToolSucceeded) {
  fakeYtDlp(finishes("Clip.mp4"));
  auto cancelled = job();
  cancelled->cancelled = true;
  EXPECT_EQ(failureOf([&] { viaYtDlp(cancelled, kLink); }), "Cancelled");
  EXPECT_TRUE(cancelled->files.empty());
}

TEST_F(ViaYtDlp, SoundIsTakenOutExactlyForPictureOnlyJobs) {
  linkSystemMediaTools(tools());
  const auto fixture = box / "fixture.mp4";
  makeH264Aac(fixture, 1);
  fakeYtDlp(finishes("Clip.mp4", fixture.string()));

  auto withSound = job("av");
  viaYtDlp(withSound, kLink);
  EXPECT_EQ(withSound->files, std::vector<std::string>{(out() / "Clip.mp4").string()});
  EXPECT_EQ(streamsOf(out() / "Clip.mp4"), (std::vector<std::string>{"video:h264", "audio:aac"}));

  std::filesystem::remove(out() / "Clip.mp4");
  auto pictureOnly = job("video");
  viaYtDlp(pictureOnly, kLink);
  ASSERT_EQ(pictureOnly->files.size(), 1u);
  EXPECT_EQ(streamsOf(pictureOnly->files[0]), std::vector<std::string>{"video:h264"});
}

// Debian's own yt-dlp, reached through the wrapper the tools folder gets, reads
// a page on a local server whose <video> element points at a VP9/Opus WebM.
class RealYtDlp : public YtdlpFixture {
 protected:
  void SetUp() override {
    YtdlpFixture::SetUp();
    if (!linkSystemYtDlp(tools())) GTEST_SKIP() << "no yt-dlp on this system";
    if (const std::string why = whyHevcCannotBeEncoded(); !why.empty()) GTEST_SKIP() << why;
    linkSystemMediaTools(tools());
    makeVp9Opus(box / "clip.webm", 2);
    clip = readFile(box / "clip.webm");
    server.server().Get("/watch", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>Test Clip</title></head><body>"
                      "<video controls><source src=\"/clip.webm\" type=\"video/webm\"></video>"
                      "</body></html>",
                      "text/html");
    });
    server.server().Get("/clip.webm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(clip, "video/webm");
    });
    server.start();
  }

  std::string clip;
  LocalServer server;
};

TEST_F(RealYtDlp, PageWithAVideoElementBecomesOnePremiereReadyMp4) {
  auto whole = job("av");
  viaYtDlp(whole, server.url("/watch"));
  ASSERT_EQ(whole->files.size(), 1u);
  ASSERT_TRUE(whole->title);
  EXPECT_NE(whole->title->find("Test Clip"), std::string::npos) << *whole->title;
  EXPECT_EQ(whole->files[0], (out() / (*whole->title + ".mp4")).string());
  EXPECT_EQ(streamsOf(whole->files[0]), (std::vector<std::string>{"video:hevc", "audio:aac"}));
  EXPECT_EQ(whole->note, "Converted from VP9 so Premiere can read it.");
}

TEST_F(RealYtDlp, InAndOutPointsAreCutByTheTool) {
  auto ranged = job("av");
  ranged->start = 0.5;
  ranged->end = 1.5;
  viaYtDlp(ranged, server.url("/watch"));
  ASSERT_EQ(ranged->files.size(), 1u);
  ASSERT_TRUE(ranged->title);
  EXPECT_EQ(ranged->files[0], (out() / (*ranged->title + " [0m00s-0m01s].mp4")).string());
  EXPECT_EQ(streamsOf(ranged->files[0]), (std::vector<std::string>{"video:hevc", "audio:aac"}));
  const double seconds = durationOf(ranged->files[0]);
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 1.7);
}

}  // namespace
}  // namespace tavro::test
