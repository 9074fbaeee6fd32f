#include "media/premiere.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>

#include "base/config.h"
#include "base/output_folder.h"
#include "jobs/acquire_error.h"
#include "media/premiere_rates.h"
#include "platform/hevc_encoder.h"
#include "platform/spawn.h"
#include "support/hevc_probe.h"
#include "support/media_fixtures.h"
#include "support/media_kinds.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

class PremiereTest : public ::testing::Test {
 protected:
  // TOOLS is global and must be restored in TearDown. The job can be built only after the output
  // folder's path exists as a member.
  void SetUp() override {
    savedTools_ = TOOLS;
    TOOLS = tools;
    fs::create_directories(out);
    job = std::make_shared<Job>("https://example.com/clip", out);
  }
  void TearDown() override { TOOLS = savedTools_; }

  std::string stage() { return locked([&] { return job->stage; }); }
  // Returns a copy taken under the lock, so the caller can compare it after the lock is released.
  std::optional<std::string> note() { return locked([&] { return job->note; }); }

  Sandbox sandbox;
  const fs::path tools = sandbox / "tools";
  const fs::path out = sandbox / "out";
  const fs::path parts = out / ".tavro-parts";
  JobPtr job;

 private:
  fs::path savedTools_;
};

// Looks for the run as adjacent arguments in this order, so a flag is matched together with its
// value and not with one elsewhere in the list.
bool contains(const std::vector<std::string>& args, const std::vector<std::string>& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(HevcBitRates, FollowTheWorkedExamples) {
  struct Case {
    int width, height;
    std::string rate;
    long long bitRate, maxRate;
  };
  // The rate is 0.12 bits for each pixel shown: 1920 x 1080 x 30 x 0.12 = 7464960, and the maximum
  // is 1.5 times that. The small picture would get 1280 x 720 x 25 x 0.12 = 2764800, so it is
  // raised to the floor of 3000000.
  const std::vector<Case> cases = {
      {1920, 1080, "30/1", 7464960, 11197440},
      {1920, 1080, "30000/1001", 7457502, 11186253},
      {3840, 2160, "60/1", 59719680, 89579520},
      {1280, 720, "25/1", 3000000, 4500000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hevcBitRates(c.width, c.height, frameRate(c.rate)), std::make_pair(c.bitRate, c.maxRate)) << c.rate;
}

TEST(FrameRate, FallsBackToThirty) {
  // A missing or zero denominator and text that is no number all give 30, which also avoids
  // dividing by zero. Empty parts in front are skipped, so "/24/1" reads as 24.
  const std::vector<std::pair<std::string, double>> cases = {
      {"25/1", 25}, {"0/0", 30}, {"", 30}, {"30", 30}, {"24/", 30}, {"/24/1", 24}, {"x/1", 30}, {"50/2", 25}};
  for (const auto& [text, fps] : cases) EXPECT_DOUBLE_EQ(frameRate(text), fps) << text;
}

TEST_F(PremiereTest, LeavesFilesPremiereReadsAlone) {
  test::linkRecordingTools(tools);
  const fs::path h264 = out / "clip.mp4";
  const fs::path prores = out / "master.mov";
  const fs::path picture = out / "silent.mp4";
  test::makeH264Aac(h264, 1);
  test::makeProResMov(prores);
  test::makePictureOnly(picture);
  // Getting the same path back is the sign that nothing was converted or moved.
  EXPECT_EQ(makePremiereReady(job, h264, false), h264);
  EXPECT_EQ(makePremiereReady(job, prores, false), prores);
  EXPECT_EQ(makePremiereReady(job, picture, true), picture);  // no sound to take out
  EXPECT_TRUE(test::recordedArgs(tools).empty());
  EXPECT_EQ(stage(), "Waiting");
  EXPECT_FALSE(note());

  // Without ffprobe nothing is looked at.
  fs::remove(tools / "ffprobe");
  const fs::path webm = out / "clip.webm";
  test::writeFile(webm, "not even media");
  EXPECT_EQ(makePremiereReady(job, webm, true), webm);
}

TEST_F(PremiereTest, ReadsNeitherALinkNorAFileSwappedInAtTheName) {
  test::linkRecordingTools(tools);
  const fs::path source = out / "clip.webm";
  const fs::path secret = sandbox / "private.webm";
  test::makeVp9Opus(secret, 1);
  const std::string replaced =
      "Converting for Premiere failed: clip.webm was replaced by another file before Quorvel could read it.";
  fs::create_symlink(secret, source);
  try {
    makePremiereReady(job, source, false);
    ADD_FAILURE() << "read through the link";
  } catch (const AcquireError& e) {
    EXPECT_EQ(e.msg, replaced);
  }
  // Another file renamed over the one that was placed.
  fs::remove(source);
  test::makeVp9Opus(source, 1);
  const UniqueFd placed(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  const FileIdentity identity = *identityOf(placed.get());
  fs::copy_file(secret, out / "swap");
  fs::rename(out / "swap", source);
  try {
    makePremiereReady(job, source, false, identity);
    ADD_FAILURE() << "read the swapped file";
  } catch (const AcquireError& e) {
    EXPECT_EQ(e.msg, replaced);
  }
  EXPECT_TRUE(test::recordedArgs(tools).empty());
}

TEST_F(PremiereTest, TakesOutTheSoundAndSetsTheSourceAside) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.mp4";
  test::makeH264Aac(source, 1);
  job->note = "earlier";
  const fs::path result = makePremiereReady(job, source, true);

  // The result can carry the source's own name because the source has been moved to the work
  // folder.
  EXPECT_EQ(result, out / "clip.mp4");
  EXPECT_EQ(test::probeCodec(result, "video"), "h264");
  EXPECT_EQ(test::probeCodec(result, "audio"), "");
  EXPECT_EQ(test::probeCodec(parts / "clip.mp4", "audio"), "aac");  // the source, set aside
  EXPECT_EQ(stage(), "Taking out the sound");
  // Taking out the sound is no conversion, so it adds no note and leaves the earlier one.
  EXPECT_EQ(note(), "earlier");
}

TEST_F(PremiereTest, ConvertsVp9AndOpusToHevcAndAac) {
  if (const std::string why = test::whyHevcCannotBeEncoded(); !why.empty()) GTEST_SKIP() << why;
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.webm";
  test::makeVp9Opus(source, 1);
  const fs::path result = makePremiereReady(job, source, false);

  EXPECT_EQ(result, out / "clip.mp4");
  EXPECT_EQ(test::probeCodec(result, "video"), "hevc");
  EXPECT_EQ(test::probeCodec(result, "audio"), "aac");
  // Written through a descriptor, and still read back to put the index in front.
  const std::string bytes = test::readFile(result);
  if (passedPathsOpenAnew()) {
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
  }
  EXPECT_TRUE(fs::exists(parts / "clip.webm"));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(stage(), "Converting for Premiere (VP9 to HEVC)");
  EXPECT_EQ(note(), "Converted from VP9 so Premiere can read it.");
  EXPECT_GT(locked([&] { return job->percent; }), 0);
}

TEST_F(PremiereTest, ConvertsOnlyOpusSound) {
  test::linkSystemMediaTools(tools);
  const fs::path source = out / "clip.mkv";
  test::makeH264Opus(source);
  // A file of the result's name is already there.
  test::writeFile(out / "clip.mp4", "theirs");
  const fs::path result = makePremiereReady(job, source, false);

  // The name clip.mp4 is taken by another file, which must survive, so the result is numbered.
  // Only the sound is converted; the H.264 picture stays.
  EXPECT_EQ(result, out / "clip 2.mp4");
  EXPECT_EQ(test::probeCodec(result, "video"), "h264");
  EXPECT_EQ(test::probeCodec(result, "audio"), "aac");
  EXPECT_EQ(test::readFile(out / "clip.mp4"), "theirs");
  EXPECT_EQ(stage(), "Converting the audio for Premiere");
  EXPECT_EQ(note(), "Converted from OPUS audio so Premiere can read it.");
}

TEST_F(PremiereTest, OtherContainersAreConvertedAsTheirCodecsRequire) {
  test::linkSystemMediaTools(tools);
  struct Case {
    std::string file;
    std::string video, audio;  // the result's codecs; "" for none
    std::optional<std::string> note;  // none: the file is returned as it is
  };
  const std::vector<Case> cases = {
      {"clip.flv", "hevc", "mp3", "Converted from FLV1 so Premiere can read it."},
      {"clip.wmv", "hevc", "aac", "Converted from MSMPEG4V3 so Premiere can read it."},
      {"sound.wma", "", "aac", "Converted from WMAV2 audio so Premiere can read it."},
      // DV's PCM sound has no place in an MP4: it goes in losslessly as ALAC.
      {"tape.dv", "hevc", "alac", "Converted from DVVIDEO so Premiere can read it."},
      {"sound.caf", "", "alac", std::nullopt},
      {"sound.w64", "", "pcm_s16le", std::nullopt},
  };
  // Ties this table to the shared sample list: adding a sample there fails here until its expected
  // result is written down.
  ASSERT_EQ(cases.size(), test::OTHER_CONTAINER_SAMPLES.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A folder each, as clip.flv and clip.wmv would both become clip.mp4.
    const fs::path folder = out / c.file;
    const fs::path source = folder / c.file;
    fs::create_directories(folder);
    test::makeContainerSample(source);
    // All cases share one job, and a note left by the one before would break those that expect
    // none.
    job->note.reset();
    const fs::path result = makePremiereReady(job, source, false);
    // A case without a note expects the source's own path; the others expect an MP4 of the same
    // stem beside it.
    EXPECT_EQ(result, c.note ? folder / (source.stem().string() + ".mp4") : source);
    EXPECT_EQ(test::probeCodec(result, "video"), c.video);
    EXPECT_EQ(test::probeCodec(result, "audio"), c.audio);
    EXPECT_NEAR(test::probeDuration(result), 1.0, 0.15);
    EXPECT_EQ(note(), c.note);
  }
}

TEST_F(PremiereTest, PassesTheEncoderArguments) {
  test::linkRecordingTools(tools);
  const fs::path source = out / "clip.webm";
  test::makeVp9Opus(source, 1);
  makePremiereReady(job, source, false);
  // The source and the output go to ffmpeg as descriptors the helper opened.
  std::vector<std::string> expected = {"-y", "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1",
                                       "-protocol_whitelist", "file", "-format_whitelist", test::HANDLED_FORMATS,
                                       "-i", "/dev/fd/3", "-map", "0:v:0?", "-map", "0:a:0?", "-map_metadata", "0"};
  const auto encoder = hevcEncoderArgs("3000000", "4500000", false);
  expected.insert(expected.end(), encoder.begin(), encoder.end());
  expected.insert(expected.end(), {"-c:a", "aac", "-b:a", "320k"});
  if (passedPathsOpenAnew()) expected.insert(expected.end(), {"-movflags", "+faststart"});
  expected.insert(expected.end(), {"-f", "mp4", "/dev/fd/4"});
  EXPECT_EQ(test::recordedArgs(tools), expected);

  const fs::path tenBit = out / "deep.webm";
  test::makeVp9TenBit(tenBit);
  makePremiereReady(job, tenBit, true);
  const auto args = test::recordedArgs(tools);
  EXPECT_TRUE(contains(args, {"-profile:v", "main10", "-pix_fmt"}));
  // No sound in the source: nothing to drop, so the sound map stays.
  EXPECT_TRUE(contains(args, {"-map", "0:a:0?", "-map_metadata"}));
  EXPECT_TRUE(contains(args, {"-c:a", "copy"}));
}

TEST_F(PremiereTest, ReadsProgressFromFfmpeg) {
  test::linkRecordingTools(tools);
  const fs::path master = sandbox / "master.webm";
  test::makeVp9Opus(master, 1);
  const fs::path source = out / "clip.webm";
  struct Case {
    std::string lines;
    double percent;
  };
  // Times are in microseconds against a clip of about one second: 500000 gives 50 percent. "N/A"
  // is skipped, 99000000 is held at 100, and a negative time gives 0, replacing the 33 set
  // beforehand.
  for (const Case& c : {Case{"out_time_us=N/A\nout_time_us=500000\nprogress=continue\n", 50},
                        Case{"out_time_us=99000000\n", 100}, Case{"out_time_us=-5\n", 0}}) {
    test::writeFile(tools / "ffmpeg-progress", c.lines);
    set(*job, {.percent = 33});
    // Each conversion moves the source away, so it is copied back from the master for the next
    // case.
    fs::copy_file(master, source, fs::copy_options::overwrite_existing);
    makePremiereReady(job, source, false);
    EXPECT_NEAR(locked([&] { return job->percent; }), c.percent, 2) << c.lines;  // the fixture lasts about 1 s
  }
}

TEST_F(PremiereTest, ReportsAFailedConversion) {
  test::linkRecordingTools(tools);
  const fs::path source = out / "clip.webm";
  test::makeVp9Opus(source, 1);
  for (const auto& [err, message] : std::vector<std::pair<std::string, std::string>>{
           {"first problem\nsecond problem\nlast problem\n\n", "Converting for Premiere failed: last problem"},
           {"", "Converting for Premiere failed: ffmpeg error"}}) {
    test::writeFile(tools / "ffmpeg-fail", err);
    try {
      makePremiereReady(job, source, false);
      ADD_FAILURE() << "converted";
    } catch (const AcquireError& e) {
      EXPECT_EQ(e.msg, message);
    }
    EXPECT_TRUE(fs::exists(source));
    // What a failed conversion wrote is never left to fill the work folder.
    EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
  }
  EXPECT_FALSE(note());

  fs::remove(tools / "ffmpeg-fail");
  job->cancelled = true;
  EXPECT_THROW(makePremiereReady(job, source, false), AcquireError);
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
}

}  // namespace
}  // namespace tavro
