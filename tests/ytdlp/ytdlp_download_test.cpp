#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/acquire_error.h"
#include "media/container_extension.h"
#include "support/hevc_probe.h"
#include "support/local_server.h"
#include "support/media_fixtures.h"
#include "support/small_volume.h"
#include "support/wait_for.h"
#include "ytdlp/ytdlp_download.h"
#include "ytdlp_fixture.h"

namespace tavro::test {
namespace {

using Args = std::vector<std::string>;

// std::vector has no + of its own. `left` is taken by value, so the caller's list stays unchanged
// and several lists can be chained.
Args operator+(Args left, const Args& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// Only handed to the fake as an argument and never fetched.
const std::string kLink = "https://video.example/watch?v=1";
// yt-dlp tries the alternatives between slashes from left to right: separate SDR picture and
// sound, one SDR file with both, then the same two without asking for SDR. The "?" after "!=" also
// lets through formats that don't say whether they have DRM.
const Args kAvFormat = {
    "-f",
    "bv*[dynamic_range=SDR][has_drm!=?true]+ba[has_drm!=?true]/b[dynamic_range=SDR][has_drm!=?true]/"
    "bv*[has_drm!=?true]+ba[has_drm!=?true]/b[has_drm!=?true]"};
// The templates make yt-dlp print the tagged lines the parser reads: FP with status, bytes, total
// and estimate, FT with the title before a download, and FF with the path once the file is in its
// final place.
const Args kPrinting = {
    "--progress-template",
    "download:FP %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
    "%(progress.total_bytes_estimate)s",
    "--print", "before_dl:FT %(title)s", "--print", "after_move:FF %(filepath)s",
    "--remote-components", "ejs:github"};

// The message of the AcquireError that `step` throws, or "" when it returns.
template <class Step>
std::string failureOf(Step&& step) {
  // Only AcquireError is turned into text; another exception passes through and fails the test.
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
  // The unique_ptr calls pclose on every way out, and not at all when popen gave null. In that
  // case the list stays empty and the caller's comparison fails.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> streams;
  char line[256];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // csv writes codec_name before codec_type.
    const auto comma = text.find(',');
    // Turned round so that tests read "video:h264"; a line without a comma is no stream and is
    // skipped.
    if (comma != std::string::npos) streams.push_back(text.substr(comma + 1) + ":" + text.substr(0, comma));
  }
  return streams;
}

double durationOf(const std::filesystem::path& file) {
  const std::string command = std::string(TAVRO_FFPROBE) + " -v error -show_entries format=duration -of csv=p=0 '" +
                              file.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char line[64] = {};
  // -1 when ffprobe printed nothing, which lies below each lower bound a test sets.
  if (!pipe || !fgets(line, sizeof line, pipe.get())) return -1;
  return std::stod(line);
}

class ViaYtDlp : public YtdlpFixture {
 protected:
  void addTool(const std::string& name) const {
    // The link only has to exist under that name: the tests look at how its presence changes
    // yt-dlp's arguments.
    std::filesystem::create_symlink(TAVRO_TRUE, tools() / name);
  }
  // Shell lines that put a file named `name` in the working folder, as yt-dlp
  // does, and report it as the finished file.
  static std::string finishes(const std::string& name, const std::string& from = "") {
    // Without `from` the file holds the four letters "data", which tests compare with the result.
    const std::string make = from.empty() ? "printf data > '" + name + "'\n" : "cp '" + from + "' '" + name + "'\n";
    // $PWD stands in double quotes, so the shell fills it in when the fake runs; the working
    // folder is not known before that.
    return make + "echo \"FF $PWD/" + name + "\"\n";
  }
  // The entries of the output folder's work folder.
  std::vector<std::string> partsEntries() const {
    std::vector<std::string> names;
    // Throws when ".tavro-parts" does not exist, so this can be called only after a run has made
    // it.
    for (const auto& entry : std::filesystem::directory_iterator(out() / ".tavro-parts"))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ViaYtDlp, MissingToolStartsNothingAndLeavesTheStage) {
  auto missing = job();
  EXPECT_EQ(failureOf([&] { viaYtDlp(missing, kLink); }),
            "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
  // The check comes before the stage is touched, so the job still looks as if it had not begun.
  EXPECT_EQ(missing->stage, "Waiting");

  // Present but not executable counts as missing too.
  writeFile(tools() / "yt-dlp", "#!/bin/sh\n");
  EXPECT_EQ(failureOf([&] { viaYtDlp(missing, kLink); }),
            "Quorvel's downloader (yt-dlp) is missing. Run Install Quorvel again.");
}

TEST_F(ViaYtDlp, ArgumentListsFollowModeHeightRangeAndTools) {
  // The fake gives up at once: these runs matter only for the arguments recorded, and each one
  // throws. The later blocks ignore the message because the first has checked it.
  fakeYtDlp("echo 'ERROR: stop here' >&2\nexit 1\n");
  const std::string deno = "deno:" + (tools() / "deno").string();
  // The part shared by all modes. Both -P paths are relative to the working folder, so the output
  // folder's own name does not appear among the arguments.
  const Args head = {"--no-playlist", "--newline", "--progress", "--no-colors", "--windows-filenames",
                     "-P", ".", "-P", "temp:.", "-o"};
  {
    SCOPED_TRACE("picture and sound, no options, no other tools");
    // The output folder is given with a trailing separator here.
    auto plain = std::make_shared<Job>(kLink, out() / "");
    EXPECT_EQ(failureOf([&] { viaYtDlp(plain, kLink); }), "stop here");
    EXPECT_EQ(plain->stage, "Finding the best quality");
    // Without height or range the name is the bare title and the sort order starts with plain
    // "res". The link comes last, after "--", so it can't be read as an option.
    const Args expected =
        head + Args{"%(title).150B.%(ext)s"} + kAvFormat +
        Args{"-S", "res,fps,vcodec:h264,acodec:aac,vbr,abr", "--merge-output-format", "mp4"} +
        kPrinting + Args{"--concurrent-fragments", "4", "--", kLink};
    EXPECT_EQ(recordedArgs(), expected);
  }
  // Tools add up from block to block, so the order of the blocks matters: from here on
  // --js-runtimes is expected.
  addTool("deno");
  {
    SCOPED_TRACE("picture and sound, height, both ends, deno");
    auto ranged = job("av");
    ranged->maxHeight = 720;
    // A start of 0 counts as given, not as absent. The file name shows whole seconds, so 75.5
    // becomes 1m15s, while --download-sections keeps the fraction.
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
    // With no end the name says "end" and the section runs to "inf". A picture-only job also drops
    // the sound keys from the sort order and needs no merging.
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
  // Takes --js-runtimes away again, while --ffmpeg-location stays because ffmpeg is still there.
  std::filesystem::remove(tools() / "deno");
  {
    SCOPED_TRACE("sound only ignores the height; end only");
    auto audio = job("audio");
    // Must leave no trace: neither "720p" in the name nor "res:720" in the sort order. The missing
    // start is written as 0 in both the name and the section.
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
  // The fall from 100 to 10 moves the job on to its second stream, whose end gives 90 + 10 = 100.
  // The warning on standard error does no harm, since the tool exits with 0.
  viaYtDlp(done, kLink);
  // The fake reported a path in its working folder; the job records the place in the output folder
  // where the file ended up.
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
  // A known error gets a sentence of its own; otherwise the tool's last words are used, without
  // "ERROR: " but with "WARNING: " kept, and a fixed sentence when it said nothing. Exit code 0 is
  // not enough for success: the reported file must exist and come from the run's own folder, or a
  // user's file of the same name would be taken for the download.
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
      // What yt-dlp reports for a name it finds taken ("has already been downloaded").
      {"exit 0 with the user's own file reported",
       "echo '[download] Theirs.mp4 has already been downloaded'\necho 'FF " + (out() / "Theirs.mp4").string() +
           "'\nexit 0\n",
       "The download failed."},
  };
  writeFile(out() / "Theirs.mp4", "theirs");
  // Installed once; each case then replaces what the fake does through "behaviour".
  fakeYtDlp("");
  for (const auto& c : cases) {
    writeFile(tools() / "behaviour", c.behaviour);
    auto failing = job();
    EXPECT_EQ(failureOf([&] { viaYtDlp(failing, kLink); }), c.message) << c.what;
    // A failed job must list no file, even in the case where the tool had reported one before
    // failing.
    EXPECT_TRUE(failing->files.empty()) << c.what;
    // What the run left in its own place went with it.
    EXPECT_TRUE(partsEntries().empty()) << c.what;
  }
  // The last case named this file as its result, yet it was neither moved nor changed.
  EXPECT_EQ(readFile(out() / "Theirs.mp4"), "theirs");
}

TEST_F(ViaYtDlp, RunsInAPlaceOfItsOwnAndNeverTakesAnotherFilesName) {
  // The user's own file at the title's name; yt-dlp, working in a folder of the
  // job's own, never sees it, and the result takes the next free number.
  writeFile(out() / "Clip.mp4", "mine");
  // Notes the working folder for the check below and leaves a half-finished piece behind, which
  // must not reach the output folder.
  fakeYtDlp("echo \"$PWD\" > \"$here/cwd\"\nprintf piece > Clip.f1.mp4.part\n" + finishes("Clip.mp4"));
  // Clip.mp4 is taken from the start, so the first run gets 2; that result stays, so the second
  // run gets 3.
  for (const std::string expected : {"Clip 2.mp4", "Clip 3.mp4"}) {
    auto done = job();
    viaYtDlp(done, kLink);
    EXPECT_EQ(done->files, std::vector<std::string>{(out() / expected).string()});
    EXPECT_EQ(readFile(out() / expected), "data");
  }
  EXPECT_EQ(readFile(out() / "Clip.mp4"), "mine");
  std::string cwd = readFile(tools() / "cwd");
  while (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
  // Each run gets a folder directly below ".tavro-parts"; it can only be checked through the
  // recorded path, since it is gone by now.
  EXPECT_EQ(std::filesystem::path(cwd).parent_path(), out() / ".tavro-parts");
  // The place went with the run, pieces and all.
  EXPECT_TRUE(partsEntries().empty());
}

TEST_F(ViaYtDlp, SharedOutputFolderGetsNothingButTheFinishedFile) {
  // Anyone may rename entries in the output folder, so yt-dlp works in a place
  // of the job's own in the support folder and the output folder sees nothing
  // of the run until the finished file arrives under a free name.
  std::filesystem::create_directories(out());
  ::chmod(out().c_str(), 0777);
  writeFile(out() / "Clip.mp4", "mine");
  const std::string seen = "ls -A '" + out().string() + "' > \"$here/seen\"\n";
  const std::string run = "echo \"$PWD\" > \"$here/cwd\"\nls -ld . > \"$here/mode\"\n"
                          "printf piece > Clip.f1.mp4.part\n" + seen;
  const std::filesystem::path places = support() / "yt-dlp work";
  struct Case {
    const char* what;
    std::string behaviour;
    std::string message;
  };
  const Case cases[] = {
      {"failed, pieces left behind", run + "echo 'ERROR: Unable to download' >&2\nexit 1\n", "Unable to download"},
      {"finished", run + finishes("Clip.mp4"), ""},
  };
  fakeYtDlp("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(tools() / "behaviour", c.behaviour);
    auto ran = job();
    EXPECT_EQ(failureOf([&] { viaYtDlp(ran, kLink); }), c.message);
    std::string cwd = readFile(tools() / "cwd");
    while (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
    EXPECT_EQ(std::filesystem::path(cwd).parent_path(), places);
    EXPECT_EQ(readFile(tools() / "mode").substr(0, 10), "drwx------");
    EXPECT_EQ(readFile(tools() / "seen"), "Clip.mp4\n");
    EXPECT_TRUE(std::filesystem::is_empty(places)) << "the place goes with the run, pieces and all";
  }
  EXPECT_EQ(readFile(out() / "Clip.mp4"), "mine");
  EXPECT_EQ(readFile(out() / "Clip 2.mp4"), "data");
  EXPECT_FALSE(std::filesystem::exists(out() / "Clip 3.mp4"));
  EXPECT_FALSE(std::filesystem::exists(out() / ".tavro-parts"));
}

TEST_F(ViaYtDlp, SharedOutputFolderOnAnotherVolumeGetsACopy) {
  const SmallVolume volume(support(), 8 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  std::filesystem::create_directories(out());
  ::chmod(out().c_str(), 0770);
  fakeYtDlp(finishes("Clip.mp4"));
  auto done = job();
  viaYtDlp(done, kLink);
  EXPECT_EQ(done->files, std::vector<std::string>{(out() / "Clip.mp4").string()});
  EXPECT_EQ(readFile(out() / "Clip.mp4"), "data");
  EXPECT_TRUE(std::filesystem::is_empty(support() / "yt-dlp work"));
}

TEST(ContainerExtension, FollowsTheContainerAndWhatItHolds) {
  struct Case {
    std::string format;
    std::vector<std::string> codecs;
    bool picture;
    std::string extension;
  };
  // The format is the name list ffprobe gives. For Matroska the codecs decide: VP9 and Opus fit
  // WebM, H.264 and AAC make it mkv. For ASF the picture decides between wmv and wma. A format
  // that maps to no extension, or an empty one, gives an empty string.
  const std::vector<Case> cases = {
      {"mov,mp4,m4a,3gp,3g2,mj2", {"h264", "aac"}, true, "mp4"},
      {"matroska,webm", {"vp9", "opus"}, true, "webm"},
      {"matroska,webm", {"opus"}, false, "webm"},
      {"matroska,webm", {"h264", "aac"}, true, "mkv"},
      {"asf", {"wmv2", "wmav2"}, true, "wmv"},
      {"asf", {"wmav2"}, false, "wma"},
      {"flv", {"flv1", "mp3"}, true, "flv"},
      {"mpegts", {"h264"}, true, "ts"},
      {"hls", {"h264"}, true, ""},
      {"", {}, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extensionForContainer(c.format, c.codecs, c.picture), c.extension) << c.format;
}

TEST_F(ViaYtDlp, FileTheToolCouldNotNameTakesItsContainersExtension) {
  // The container has to be probed to find the extension, which takes the real media tools.
  linkSystemMediaTools(tools());
  const auto fixture = box / "fixture.mp4";
  makeH264Aac(fixture, 1);
  fakeYtDlp(finishes("Clip.unknown_video", fixture.string()));
  auto named = job();
  viaYtDlp(named, kLink);
  EXPECT_EQ(named->files, std::vector<std::string>{(out() / "Clip.mp4").string()});
  // Identical bytes show that the file was only renamed, not converted.
  EXPECT_EQ(readFile(out() / "Clip.mp4"), readFile(fixture));

  // Not media at all: set down where the editor can look, and not "done".
  writeFile(tools() / "behaviour", finishes("Junk.unknown_video"));
  auto junk = job();
  EXPECT_EQ(failureOf([&] { viaYtDlp(junk, kLink); }),
            "The download isn't a video or audio file Quorvel can read. It's in " + out().string() + ".");
  // The job fails and lists nothing, although the file is kept in the output folder under the name
  // the tool gave it.
  EXPECT_TRUE(junk->files.empty());
  EXPECT_EQ(readFile(out() / "Junk.unknown_video"), "data");
}

TEST_F(ViaYtDlp, CancelWhileRunningTerminatesTheTool) {
  // exec puts sleep in the shell's place, so the process that gets cancelled is the one that
  // sleeps.
  fakeYtDlp("echo 'FT Clip'\nexec sleep 30\n");
  auto running = job();
  auto result =
      std::async(std::launch::async, [&] { return failureOf([&] { viaYtDlp(running, kLink); }); });
  // Waits until the process is registered and the title line has been read, so the cancel hits a
  // tool in full run. Both fields are written by the other thread, hence the lock.
  ASSERT_TRUE(waitFor([&] {
    return locked([&] { return running->process && running->stage == "Downloading"; });
  }));
  locked([&] {
    // Set under the same lock as the cancel, so the download can't see its tool end without also
    // seeing why; the result would otherwise be an ordinary failure.
    running->cancelled = true;
    running->process->cancel();
  });
  // The 20 seconds are shorter than the fake's 30 second sleep, so ending in time proves that the
  // tool was stopped and did not simply finish.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), "Cancelled");
}

TEST_F(ViaYtDlp, CancelledJobFailsEvenWhenTheToolSucceeded) {
  fakeYtDlp(finishes("Clip.mp4"));
  auto cancelled = job();
  // Only the flag is set and no process is told to stop, so the fake itself is free to succeed.
  cancelled->cancelled = true;
  EXPECT_EQ(failureOf([&] { viaYtDlp(cancelled, kLink); }), "Cancelled");
  EXPECT_TRUE(cancelled->files.empty());
}

TEST_F(ViaYtDlp, SoundIsTakenOutExactlyForPictureOnlyJobs) {
  linkSystemMediaTools(tools());
  const auto fixture = box / "fixture.mp4";
  makeH264Aac(fixture, 1);
  // Both jobs get the same file with picture and sound, so a difference in the result comes from
  // the mode alone.
  fakeYtDlp(finishes("Clip.mp4", fixture.string()));

  auto withSound = job("av");
  viaYtDlp(withSound, kLink);
  EXPECT_EQ(withSound->files, std::vector<std::string>{(out() / "Clip.mp4").string()});
  EXPECT_EQ(streamsOf(out() / "Clip.mp4"), (std::vector<std::string>{"video:h264", "audio:aac"}));

  // Frees the name, so that the second run starts from the same state as the first.
  std::filesystem::remove(out() / "Clip.mp4");
  auto pictureOnly = job("video");
  viaYtDlp(pictureOnly, kLink);
  ASSERT_EQ(pictureOnly->files.size(), 1u);
  EXPECT_EQ(streamsOf(pictureOnly->files[0]), std::vector<std::string>{"video:h264"});
}

// Debian's own yt-dlp, reached through the wrapper the tools folder gets, reads
// pages on a local server whose <video> element points at a file: the generic
// extractor's way.
class RealYtDlp : public YtdlpFixture {
 protected:
  void SetUp() override {
    YtdlpFixture::SetUp();
    // A skip in SetUp returns at once and keeps the test body from running. HEVC is needed because
    // some of these tests expect a converted picture.
    if (!linkSystemYtDlp(tools())) GTEST_SKIP() << "no yt-dlp on this system";
    if (const std::string why = whyHevcCannotBeEncoded(); !why.empty()) GTEST_SKIP() << why;
    linkSystemMediaTools(tools());
    std::filesystem::create_directories(media());
    // The page is looked up when the request comes, so tests can offer pages after the server has
    // started.
    server.server().Get(R"(/(\w+)/watch)", [this](const httplib::Request& req, httplib::Response& res) {
      const Page& page = pages.at(std::string(req.matches[1]));
      res.set_content("<html><head><title>" + page.title + "</title></head><body><video controls><source src=\"/media/" +
                          page.file + "\"" + (page.type.empty() ? "" : " type=\"" + page.type + "\"") +
                          "></video></body></html>",
                      "text/html");
    });
    server.server().Get(R"(/media/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      // The request names only the file, so the page that offers it is searched for its type.
      // Without a type the answer is application/octet-stream and the page has no type attribute
      // either, which leaves the tool without a hint.
      const std::string file = req.matches[1];
      for (const auto& [name, page] : pages)
        if (page.file == file)
          res.set_content(readFile(media() / file), page.type.empty() ? "application/octet-stream" : page.type);
    });
    // Started after both routes are in place.
    server.start();
  }

  std::filesystem::path media() const { return box / "media"; }

  // Offers media/<file> on the page /<name>/watch titled `title`; `type`, when
  // given, is both the <source> element's type and the file's Content-Type.
  std::string offer(const std::string& name, const std::string& title, const std::string& file,
                    const std::string& type = "") {
    pages[name] = {title, file, type};
    return server.url("/" + name + "/watch");
  }

  std::string offerVp9Clip() {
    // Two seconds long, which leaves something to cut off on both sides in the range test.
    makeVp9Opus(media() / "clip.webm", 2);
    return offer("clip", "Test Clip", "clip.webm", "video/webm");
  }

  struct Page {
    std::string title, file, type;
  };
  std::map<std::string, Page> pages;  // filled before the requests that read it
  // Declared after pages, so it is destroyed before the map its handlers read.
  LocalServer server;
};

TEST_F(RealYtDlp, PageWithAVideoElementBecomesOnePremiereReadyMp4) {
  const std::string link = offerVp9Clip();
  auto whole = job("av");
  viaYtDlp(whole, link);
  ASSERT_EQ(whole->files.size(), 1u);
  ASSERT_TRUE(whole->title);
  // Looks for the page's title inside the job's, since the extractor may add to it; the expected
  // file name is then built from the title the tool really gave.
  EXPECT_NE(whole->title->find("Test Clip"), std::string::npos) << *whole->title;
  EXPECT_EQ(whole->files[0], (out() / (*whole->title + ".mp4")).string());
  // VP9 and Opus went in, so both streams have been converted and the container changed from WebM
  // to MP4.
  EXPECT_EQ(streamsOf(whole->files[0]), (std::vector<std::string>{"video:hevc", "audio:aac"}));
  EXPECT_EQ(whole->note, "Converted from VP9 so Premiere can read it.");
}

TEST_F(RealYtDlp, InAndOutPointsAreCutByTheTool) {
  const std::string link = offerVp9Clip();
  auto ranged = job("av");
  ranged->start = 0.5;
  ranged->end = 1.5;
  viaYtDlp(ranged, link);
  ASSERT_EQ(ranged->files.size(), 1u);
  ASSERT_TRUE(ranged->title);
  // The name shows whole seconds: 0.5 becomes 0m00s and 1.5 becomes 0m01s.
  EXPECT_EQ(ranged->files[0], (out() / (*ranged->title + " [0m00s-0m01s].mp4")).string());
  EXPECT_EQ(streamsOf(ranged->files[0]), (std::vector<std::string>{"video:hevc", "audio:aac"}));
  // One second was asked for out of two. The bounds leave room for cuts that don't fall exactly on
  // the points, but the uncut clip would be too long.
  const double seconds = durationOf(ranged->files[0]);
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 1.7);
}

TEST_F(RealYtDlp, PagesWithOneTitleEachKeepTheirOwnVideo) {
  // Different lengths make the two files differ, so the comparisons below would notice if one
  // page's video were saved under the other's name.
  makeH264Aac(media() / "first.mp4", 1);
  makeH264Aac(media() / "second.mp4", 2);
  const std::string first = offer("first", "Interview", "first.mp4", "video/mp4");
  const std::string second = offer("second", "Interview", "second.mp4", "video/mp4");

  auto one = job();
  viaYtDlp(one, first);
  ASSERT_TRUE(one->title);
  const std::string title = *one->title;
  auto two = job();
  viaYtDlp(two, second);
  EXPECT_EQ(two->title, title);
  EXPECT_EQ(one->files, std::vector<std::string>{(out() / (title + ".mp4")).string()});
  EXPECT_EQ(two->files, std::vector<std::string>{(out() / (title + " 2.mp4")).string()});
  // Equal bytes also show that H.264 with AAC is passed on without conversion.
  EXPECT_EQ(readFile(out() / (title + ".mp4")), readFile(media() / "first.mp4"));
  EXPECT_EQ(readFile(out() / (title + " 2.mp4")), readFile(media() / "second.mp4"));

  // A file of the user's own at the title's name stays theirs.
  const auto mine = box / "mine";
  writeFile(mine / (title + ".mp4"), "mine");
  // A different output folder, so the numbering starts afresh there: the user's file holds the
  // plain name and the download gets 2.
  auto three = std::make_shared<Job>(second, mine);
  viaYtDlp(three, second);
  EXPECT_EQ(three->files, std::vector<std::string>{(mine / (title + " 2.mp4")).string()});
  EXPECT_EQ(readFile(mine / (title + " 2.mp4")), readFile(media() / "second.mp4"));
  EXPECT_EQ(readFile(mine / (title + ".mp4")), "mine");
}

TEST_F(RealYtDlp, FolderNamesAreTakenLiterally) {
  makeH264Aac(media() / "first.mp4", 1);
  const std::string link = offer("first", "Interview", "first.mp4", "video/mp4");
  const char* home = std::getenv("HOME");
  // What yt-dlp would make of "$HOME-cuts" if it read the path itself.
  const std::filesystem::path expanded = std::string(home ? home : "") + "-cuts";
  // Remembered because such a folder may already be on the machine; the test only demands that the
  // run does not change that.
  const bool expandedWasThere = std::filesystem::exists(expanded);
  // The first name holds an environment variable, the second yt-dlp's own template syntax. Neither
  // folder is created here, so the download has to make it.
  for (const std::string name : {"$HOME-cuts", "100% cuts %(title)s"}) {
    SCOPED_TRACE(name);
    const auto folder = box / name;
    auto done = std::make_shared<Job>(link, folder);
    viaYtDlp(done, link);
    ASSERT_EQ(done->files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(done->files[0]).parent_path(), folder);
    EXPECT_EQ(readFile(done->files[0]), readFile(media() / "first.mp4"));
  }
  EXPECT_EQ(std::filesystem::exists(expanded), expandedWasThere);
}

TEST_F(RealYtDlp, ConfigurationPutInTheOutputFolderIsNotRead) {
  makeH264Aac(media() / "first.mp4", 1);
  const std::string link = offer("first", "Interview", "first.mp4", "video/mp4");
  // yt-dlp reads a "yt-dlp.conf" in its home path, which a shared output
  // folder would let anyone write.
  const auto marker = box / "planted-command-ran";
  // If yt-dlp read this file, it would run touch after the download and create the marker.
  writeFile(out() / "yt-dlp.conf", "--exec \"touch '" + marker.string() + "'\"\n");
  auto done = job();
  viaYtDlp(done, link);
  // Asserted first, because a missing marker says nothing unless the download went through.
  ASSERT_EQ(done->files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RealYtDlp, FlashVideoTheToolCannotNameIsNamedAndConverted) {
  // "-f flv" is needed because ffmpeg can't tell the format from a name without an extension.
  makeMedia(media() / "stream", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                 "-i", "sine=frequency=440:duration=1", "-f", "flv", "-shortest"});
  // No type is passed, so neither the link, the page nor the Content-Type says what the file is.
  const std::string link = offer("odd", "Odd", "stream");
  auto done = job();
  viaYtDlp(done, link);
  ASSERT_TRUE(done->title);
  EXPECT_EQ(done->files, std::vector<std::string>{(out() / (*done->title + ".mp4")).string()});
  // Only the picture was converted; the sound is still MP3.
  EXPECT_EQ(streamsOf(done->files[0]), (std::vector<std::string>{"video:hevc", "audio:mp3"}));
  EXPECT_EQ(done->note, "Converted from FLV1 so Premiere can read it.");
}

}  // namespace
}  // namespace tavro::test
