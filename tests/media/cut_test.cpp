#include "media/cut.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>

#include "base/config.h"
#include "base/output_folder.h"
#include "base/number_text.h"
#include "jobs/acquire_error.h"
#include "support/media_fixtures.h"
#include "support/media_kinds.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

// A sandbox with a tools folder (set as TOOLS) and an output folder.
class CutTest : public ::testing::Test {
 protected:
  // TOOLS is global, so it is saved here and put back in TearDown; otherwise later tests would
  // look for their tools in a deleted sandbox.
  void SetUp() override {
    savedTools_ = TOOLS;
    TOOLS = tools;
    fs::create_directories(out);
  }
  void TearDown() override { TOOLS = savedTools_; }

  // Builds a job as a finished download leaves it: one file, no range set. Tests then set the mode
  // and range they need.
  JobPtr jobFor(const fs::path& file) {
    auto job = std::make_shared<Job>("https://example.com/clip", out);
    job->files = {file.string()};
    return job;
  }

  // Declared before the two paths because members are initialised in this order and both are built
  // from it.
  Sandbox sandbox;
  const fs::path tools = sandbox / "tools";
  const fs::path out = sandbox / "out";

 private:
  fs::path savedTools_;
};

// Everything before the range: a local input is read from a file, as a listed container only.
const std::vector<std::string> HEAD = {
    "-y", "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1", "-protocol_whitelist", "file",
    "-format_whitelist", test::HANDLED_FORMATS};

// The text is the shortest that reads back as the same double, never in exponent form: 1e-5 gives
// "0.00001", and a whole number gets ".0".
TEST(ShortestDecimal, AlwaysHasAFraction) {
  const std::vector<std::pair<double, std::string>> cases = {
      {10, "10.0"}, {7.5, "7.5"}, {0.04, "0.04"}, {0.1 + 0.2, "0.30000000000000004"},
      {5, "5.0"},   {1e-5, "0.00001"}, {123456789012.25, "123456789012.25"}, {1e21, "1000000000000000000000.0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(shortestDecimal(value), text) << value;
}

TEST_F(CutTest, BuildsTheArgumentsForEachModeAndRange) {
  test::linkRecordingTools(tools);
  struct Case {
    std::string mode;
    std::optional<double> start, end;
    std::vector<std::string> middle;  // between the head and the output path
    std::string output;               // file name
    std::string stage;
  };
  const std::string av = "Cutting your in to out";
  const std::vector<Case> cases = {
      {"av", 0, 10, {"-i", "SRC", "-t", "10.0", "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"},
       "clip [0m00s-0m10s].mp4", av},
      {"av", 5, 12.5, {"-ss", "5.0", "-i", "SRC", "-t", "7.5", "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"},
       "clip [0m05s-0m12s].mp4", av},
      {"av", 20, {}, {"-ss", "20.0", "-i", "SRC", "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"},
       "clip [0m20s-end].mp4", av},
      {"av", 30, 10, {"-ss", "30.0", "-i", "SRC", "-t", "0.04", "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"},
       "clip [0m30s-0m10s].mp4", av},
      {"av", {}, 90, {"-i", "SRC", "-t", "90.0", "-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy"},
       "clip [0m00s-1m30s].mp4", av},
      {"audio", {}, {}, {"-i", "SRC", "-map", "0:a:0", "-vn", "-c:a", "pcm_s24le"}, "clip (audio only).wav",
       "Taking out the sound"},
      {"video", {}, {}, {"-i", "SRC", "-map", "0:v:0", "-an", "-c:v", "copy"}, "clip (video only).mp4", av},
  };
  for (const auto& c : cases) {
    const fs::path source = out / "clip.mp4";
    test::writeFile(source, "source");
    auto job = jobFor(source);
    job->mode = c.mode;
    job->start = c.start;
    job->end = c.end;
    job->dropWhole = true;
    cutFile(job);

    std::vector<std::string> expected = HEAD;
    // Read from the file the helper opened and written into one it created in
    // the private work folder (both handed over open), then moved beside the source.
    for (const auto& arg : c.middle) expected.push_back(arg == "SRC" ? "/dev/fd/3" : arg);
    expected.insert(expected.end(), {"-f", c.output.ends_with(".wav") ? "wav" : "mp4", "/dev/fd/4"});
    EXPECT_EQ(test::recordedArgs(tools), expected) << c.output;
    locked([&] {
      EXPECT_EQ(job->stage, c.stage);
      EXPECT_EQ(job->files, std::vector<std::string>{(out / c.output).string()});
      EXPECT_FALSE(job->note);
    });
    fs::remove(out / c.output);
  }
}

TEST_F(CutTest, DoesNothingWithoutARangeOrWithSeveralFiles) {
  test::linkRecordingTools(tools);
  const fs::path source = out / "clip.mp4";
  test::writeFile(source, "source");
  auto plain = jobFor(source);
  cutFile(plain);

  auto several = jobFor(source);
  several->files.push_back((out / "other.mp4").string());
  several->end = 5;
  cutFile(several);

  // No recorded arguments means that ffmpeg was not started for either job.
  EXPECT_TRUE(test::recordedArgs(tools).empty());
  EXPECT_EQ(locked([&] { return plain->stage; }), "Waiting");
  EXPECT_EQ(locked([&] { return several->files.size(); }), 2u);

  // No ffmpeg at all: the download stands.
  fs::remove(tools / "ffmpeg");
  auto noTool = jobFor(source);
  // The range would call for a cut, so only the missing tool can be what stops it.
  noTool->end = 5;
  cutFile(noTool);
  EXPECT_EQ(locked([&] { return noTool->files; }), std::vector<std::string>{source.string()});
}

TEST_F(CutTest, CutsARealFileAndKeepsTheWholeOne) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.mp4";
  test::makeH264Aac(source, 2);
  // Someone else's file under the cut's name is never replaced.
  test::writeFile(out / "clip [0m00s-0m01s].mp4", "theirs");
  auto job = jobFor(source);
  job->start = 0;
  job->end = 1;
  cutFile(job);

  // The plain name is taken, so the cut gets " 2" before its extension.
  const fs::path cut = out / "clip [0m00s-0m01s] 2.mp4";
  locked([&] {
    EXPECT_EQ(job->files, std::vector<std::string>{cut.string()});
    EXPECT_EQ(job->note, "The whole file is also.");
  });
  // Copied streams can only be cut at packet boundaries, so the length is near one second rather
  // than exact.
  EXPECT_NEAR(test::probeDuration(cut), 1.0, 0.15);
  EXPECT_EQ(test::probeCodec(cut, "video"), "h264");
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(test::readFile(out / "clip [0m00s-0m01s].mp4"), "theirs");
}

TEST_F(CutTest, TakesOutTheSoundAndDropsTheWholeFile) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.mp4";
  test::makeH264Aac(source, 1);
  auto job = jobFor(source);
  job->mode = "audio";
  job->dropWhole = true;
  // Set beforehand to show that the cut clears an older note when it drops the whole file.
  job->note = "earlier";
  cutFile(job);

  const fs::path wav = out / "clip (audio only).wav";
  EXPECT_EQ(test::probeCodec(wav, "audio"), "pcm_s24le");
  // probeCodec gives an empty string for a stream that is not there.
  EXPECT_EQ(test::probeCodec(wav, "video"), "");
  EXPECT_FALSE(fs::exists(source));
  locked([&] {
    EXPECT_EQ(job->files, std::vector<std::string>{wav.string()});
    EXPECT_FALSE(job->note);
  });
}

TEST_F(CutTest, ReportsFfmpegsLastErrorAndKeepsTheSource) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "sound.m4a";
  test::makeSoundOnly(source);
  auto job = jobFor(source);
  job->mode = "video";  // no picture stream: ffmpeg fails
  // Even with dropWhole set, the source may go only after a cut has succeeded.
  job->dropWhole = true;
  try {
    cutFile(job);
    FAIL() << "cut a file without picture";
  } catch (const AcquireError& e) {
    EXPECT_TRUE(e.msg.starts_with("Cutting the file failed: ")) << e.msg;
    EXPECT_TRUE(e.msg.ends_with(". The whole file is in " + out.string() + ".")) << e.msg;
    // "ffmpeg error" is the fallback for a failure without a message. Its absence shows that
    // ffmpeg's own text was passed on.
    EXPECT_EQ(e.msg.find("ffmpeg error"), std::string::npos) << e.msg;
  }
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(out / "sound (video only).m4a"));
  EXPECT_EQ(locked([&] { return job->files; }), std::vector<std::string>{source.string()});
}

TEST_F(CutTest, NamesAnUnexplainedFailureAndACancel) {
  test::linkRecordingTools(tools);
  const fs::path source = out / "clip.mov";
  test::writeFile(source, "source");
  // This file makes the recording ffmpeg fail with the file's content as its error output; empty
  // content means a failure without a reason.
  test::writeFile(tools / "ffmpeg-fail", "");
  auto job = jobFor(source);
  job->end = 3;
  try {
    cutFile(job);
    FAIL();
  } catch (const AcquireError& e) {
    EXPECT_EQ(e.msg, "Cutting the file failed: ffmpeg error. The whole file is in " + out.string() + ".");
  }

  // A job cancelled before its cut (between the download and ffmpeg) starts
  // no ffmpeg and leaves no claimed name behind.
  fs::remove(tools / "ffmpeg-fail");
  // Removes the record of the failed run, so that the file's absence further down proves no new
  // ffmpeg was started.
  fs::remove(tools / "ffmpeg-args");
  // The same job can be used again because the failed cut left its file and range as they were.
  job->cancelled = true;
  try {
    cutFile(job);
    FAIL();
  } catch (const AcquireError& e) {
    EXPECT_EQ(e.msg, "Cancelled");
  }
  EXPECT_FALSE(fs::exists(tools / "ffmpeg-args"));
  // The source and the (empty) work folder the failed cut made.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
  EXPECT_TRUE(fs::exists(source));
}

TEST_F(CutTest, CutsFilesInEveryContainerEditorsMeet) {
  test::linkSystemMediaTools(tools);
  for (const std::string& file : test::OTHER_CONTAINER_SAMPLES) {
    SCOPED_TRACE(file);
    const fs::path source = out / file;
    test::makeContainerSample(source);
    auto job = jobFor(source);
    job->start = 0.2;
    job->end = 0.7;
    cutFile(job);
    // Both ends of 0.2 to 0.7 are below one second, so the name reads 0m00s twice. The source's
    // extension is kept.
    const fs::path cut = out / (source.stem().string() + " [0m00s-0m00s]" + source.extension().string());
    locked([&] {
      EXPECT_EQ(job->files, std::vector<std::string>{cut.string()});
      EXPECT_EQ(job->note, "The whole file is also.");
    });
    EXPECT_NEAR(test::probeDuration(cut), 0.5, 0.3);
  }
}

TEST_F(CutTest, RangesOutsideWhatTheFilePlaysFailAndKeepItWhole) {
  test::linkSystemMediaTools(tools);
  // Three seconds of picture, one of sound.
  const fs::path source = out / "clip.mp4";
  test::makeMedia(source, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  // The messages below quote this length as "3.0 s", so a fixture of another length would fail
  // them for the wrong reason.
  ASSERT_DOUBLE_EQ(test::probeDuration(source), 3.0);
  struct Case {
    std::string mode;
    double start;
    std::optional<double> end;
    std::string message;
  };
  const std::string whole = " The whole file is in " + out.string() + ".";
  // The first three are refused by comparing the in point with the file's length, where a point
  // equal to the end (3 of 3.0) already counts as too late. The sound case passes that check, as 2
  // is less than 3, and is refused only because ffmpeg's output holds no sound.
  const std::vector<Case> cases = {
      {"av", 30, {}, "The in point (30.0 s) is after the end of the file (3.0 s)." + whole},
      {"av", 30, 40, "The in point (30.0 s) is after the end of the file (3.0 s)." + whole},
      {"video", 3, {}, "The in point (3.0 s) is after the end of the file (3.0 s)." + whole},
      // The sound ends before the in point: ffmpeg writes a WAV header and nothing else.
      {"audio", 2, {}, "Cutting the file failed: ffmpeg error." + whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto job = jobFor(source);
    job->mode = c.mode;
    job->start = c.start;
    job->end = c.end;
    job->dropWhole = true;
    try {
      cutFile(job);
      ADD_FAILURE() << "cut " << c.start;
    } catch (const AcquireError& e) {
      EXPECT_EQ(e.msg, c.message);
    }
    EXPECT_EQ(locked([&] { return job->files; }), std::vector<std::string>{source.string()});
  }
  // Nothing beside the source, nothing left in the work folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
}

TEST_F(CutTest, SourceWithoutAKnownExtensionIsCutIntoMatroska) {
  test::linkSystemMediaTools(tools);
  const fs::path made = out / "made.mp4";
  test::makeH264Aac(made, 2);
  for (const std::string name : {"footage", "footage.take"}) {
    SCOPED_TRACE(name);
    const fs::path source = out / name;
    fs::copy_file(made, source);
    auto job = jobFor(source);
    job->start = 0;
    job->end = 1;
    cutFile(job);

    const fs::path cut = out / "footage [0m00s-0m01s].mkv";
    EXPECT_EQ(locked([&] { return job->files; }), std::vector<std::string>{cut.string()});
    EXPECT_NEAR(test::probeDuration(cut), 1.0, 0.15);
    EXPECT_EQ(test::probeCodec(cut, "video"), "h264");
    fs::remove(cut);
  }
}

TEST_F(CutTest, ReadsOnlyTheFileTheDownloadPlaced) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.mp4";
  const fs::path other = sandbox / "private.mp4";
  test::makeH264Aac(other, 3);
  struct Case {
    const char* name;
    std::function<void()> swap;  // what another user did to the name before the cut
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}},
      {"a link renamed over it", [&] { fs::create_symlink(other, out / "swap"); fs::rename(out / "swap", source); }},
      {"another file renamed over it", [&] { fs::copy_file(other, out / "swap"); fs::rename(out / "swap", source); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::makeH264Aac(source, 2);
    OutputFolder folder(out);
    const UniqueFd written(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const PlacedFile placed{.path = source, .name = "clip.mp4", .identity = *identityOf(written.get())};
    c.swap();
    auto job = jobFor(source);
    job->start = 0;
    job->end = 1;
    try {
      cutFile(job, folder, placed);
      EXPECT_STREQ(c.name, "nothing");
      EXPECT_NEAR(test::probeDuration(out / "clip [0m00s-0m01s].mp4"), 1.0, 0.15);
    } catch (const AcquireError& e) {
      EXPECT_EQ(e.msg, "clip.mp4 in " + out.string() +
                           " was replaced by another file before Quorvel could cut it, so nothing was cut.");
      EXPECT_FALSE(fs::exists(out / "clip [0m00s-0m01s].mp4"));
      EXPECT_TRUE(fs::is_empty(out / ".tavro-parts") || !fs::exists(out / ".tavro-parts"));
    }
    fs::remove(out / "clip [0m00s-0m01s].mp4");
    fs::remove(source);
  }
}

}  // namespace
}  // namespace tavro
