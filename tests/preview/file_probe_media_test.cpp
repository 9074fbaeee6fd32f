// The file probe with the real ffprobe and ffmpeg reading fixture media over HTTP.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "media/process.h"
#include "preview/preview_fixture.h"
#include "preview/probe.h"
#include "support/media_fixtures.h"
#include "support/media_kinds.h"

namespace tavro::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Collects six bits per character and emits a byte once eight or more are waiting. For "Zg==", Z
// is 25 and g is 32, so bits becomes 25 * 64 + 32 = 1632 with 12 bits held; shifting right by 4
// gives 102, the letter f. The first '=' ends decoding and leftover bits are dropped. A character
// outside the alphabet, a line break included, throws.
std::string fromBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto value = alphabet.find(c);
    if (value == std::string::npos) throw std::runtime_error("not base64");
    // bits is never cleared: bytes already emitted move up and out of the unsigned value, and the
    // 0xFF mask below hides those still in it.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Splits on NUL, so an argument holding spaces or line breaks stays whole. A file that does not
// exist gives an empty list, not an error.
std::vector<std::string> recordedArgs(const fs::path& file) {
  std::vector<std::string> args;
  std::ifstream in(file, std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// Looks at the first occurrence only. A missing option, or one with nothing behind it, gives
// "(absent)", so a comparison fails with readable text and end() is never dereferenced.
std::string after(const std::vector<std::string>& args, const std::string& option) {
  const auto it = std::find(args.begin(), args.end(), option);
  return it == args.end() || it + 1 == args.end() ? std::string("(absent)") : *(it + 1);
}

class FileProbeMedia : public PreviewTest {
 protected:
  FileProbeMedia() {
    // Frames go to the temporary folder; give each test its own to look into.
    const char* tmp = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned. An
    // unset variable and an empty one are kept apart.
    savedTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    fs::create_directories(temp());
    setenv("TMPDIR", temp().c_str(), 1);
  }
  // Runs before the members of PreviewTest are destroyed, so TMPDIR stops naming the sandbox while
  // sandbox_ still exists.
  ~FileProbeMedia() override {
    if (savedTmp_) setenv("TMPDIR", savedTmp_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

  fs::path temp() const { return sandbox_ / "tmp"; }

  // ffprobe from the system; ffmpeg through a wrapper that records its arguments.
  void linkTools() {
    // The base constructor has already pointed TOOLS into the sandbox, so the links land there.
    // create_symlink throws if the link exists, so call this once per test.
    fs::create_symlink(TAVRO_FFPROBE, TOOLS / "ffprobe");
    fs::create_symlink(fs::path(TAVRO_CONFIGURED_TOOLS_DIR) / "recording-media-tool", TOOLS / "ffmpeg");
  }
  std::vector<std::string> ffmpegArgs() const { return recordedArgs(TOOLS / "ffmpeg-args"); }

  // Width and codec of a JPEG, read back with the system's ffprobe.
  json describeImage(const std::string& bytes) {
    const fs::path file = sandbox_ / "thumbnail.jpg";
    writeFile(file, bytes);
    const RunResult r = run(nullptr, TAVRO_FFPROBE,
                            {"-v", "error", "-show_entries", "stream=codec_name,width", "-of", "json", file.string()});
    // Output that is not JSON makes parse throw and an empty stream list makes at() throw, so a
    // broken image fails the test here.
    return json::parse(r.out).at("streams").at(0);
  }

  json thumbnailImage(const json& result) {
    const std::string prefix = "data:image/jpeg;base64,";
    const std::string thumb = result.value("thumbnail", "");
    EXPECT_TRUE(thumb.starts_with(prefix));
    // EXPECT_TRUE does not stop the function, so this runs even without a thumbnail. Then thumb is
    // empty, min gives 0 and substr returns "", where substr(23) would throw out_of_range.
    return describeImage(fromBase64(thumb.substr(std::min(prefix.size(), thumb.size()))));
  }

 private:
  std::optional<std::string> savedTmp_;
};

TEST_F(FileProbeMedia, H264AacFileKeepsItsAddressAndGetsAThumbnail) {
  makeMedia(files() / "clip.mp4",
            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=12.5", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=12.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t",
             "12.5"});
  linkTools();
  start();
  const std::string address = url("/files/clip.mp4");
  const json r = probeFile(address, "clip.mp4");
  EXPECT_EQ(r["title"], "clip.mp4");
  EXPECT_EQ(r["kind"], "file");
  EXPECT_EQ(r["trim"], true);
  EXPECT_EQ(r["video"], address);
  EXPECT_EQ(r["hasVideo"], true);
  EXPECT_EQ(r["hasAudio"], true);
  EXPECT_NEAR(r.value("duration", 0.0), 12.5, 0.05);
  EXPECT_DOUBLE_EQ(r.value("fps", 0.0), 25.0);
  EXPECT_FALSE(r.contains("codec"));
  EXPECT_FALSE(r.contains("audio"));
  // The 320-pixel source comes back 640 wide, so a small picture is scaled up.
  EXPECT_EQ(thumbnailImage(r), (json{{"codec_name", "mjpeg"}, {"width", 640}}));

  const auto args = ffmpegArgs();
  // A tenth of 12.5 is 1.25, which the one-second cap cuts to 1.00.
  EXPECT_EQ(after(args, "-ss"), "1.00");
  EXPECT_EQ(after(args, "-i"), address);
  EXPECT_EQ(after(args, "-user_agent"), BROWSER_UA);
  // ffmpeg counts this in microseconds, so it is 20 seconds.
  EXPECT_EQ(after(args, "-rw_timeout"), "20000000");
  // Neither file nor udp is listed, so a playlist cannot lead ffmpeg to a local file or a UDP port
  // through them.
  EXPECT_EQ(after(args, "-protocol_whitelist"), "http,https,tls,tcp,crypto");
  EXPECT_EQ(after(args, "-format_whitelist"), HANDLED_FORMATS);
  // The frame file was named in the temporary folder and is gone once read.
  ASSERT_FALSE(args.empty());
  const fs::path frame = args.back();
  EXPECT_EQ(frame.parent_path(), temp());
  EXPECT_TRUE(frame.filename().string().starts_with("tavro-frame-"));
  EXPECT_EQ(frame.extension(), ".jpg");
  // A UUID is 32 hex digits and 4 hyphens, 36 characters. The next check starts at 12 to skip the
  // prefix, whose own a, f and e would match.
  EXPECT_EQ(frame.filename().string().size(), std::string("tavro-frame-.jpg").size() + 36);
  EXPECT_EQ(frame.filename().string().find_first_of("abcdef", 12), std::string::npos);  // upper-case UUID
  EXPECT_FALSE(fs::exists(frame));
  EXPECT_TRUE(fs::is_empty(temp()));

  // Every request reached the server as the browser.
  for (const auto& request : seen()) EXPECT_EQ(request.get_header_value("User-Agent"), BROWSER_UA);
}

TEST_F(FileProbeMedia, OtherContainersShowTheirPictureAndDuration) {
  for (const std::string& file : OTHER_CONTAINER_SAMPLES) makeContainerSample(files() / file);
  linkTools();
  start();
  for (const std::string& file : OTHER_CONTAINER_SAMPLES) {
    SCOPED_TRACE(file);
    const bool picture = file.starts_with("clip") || file.starts_with("tape");
    const json r = probeFile(url("/files/" + file), file);
    // The default is the opposite of what is expected, so a missing hasVideo fails for both kinds
    // of sample.
    EXPECT_EQ(r.value("hasVideo", !picture), picture) << r;
    EXPECT_EQ(r.value("hasAudio", false), true) << r;
    EXPECT_NEAR(r.value("duration", 0.0), 1.0, 0.15) << r;
    EXPECT_EQ(r.contains("thumbnail"), picture);
  }
}

TEST_F(FileProbeMedia, ShortFileIsSeenATenthOfTheWayIn) {
  makeH264Aac(files() / "short.mp4", 4);
  linkTools();
  start();
  const json r = probeFile(url("/files/short.mp4"), "short.mp4");
  EXPECT_TRUE(r.contains("thumbnail"));
  // A tenth of 4 seconds is under the cap, so it is used as it is, with two decimals.
  EXPECT_EQ(after(ffmpegArgs(), "-ss"), "0.40");
}

TEST_F(FileProbeMedia, ProResNeedsConversionToPlay) {
  makeMedia(files() / "master.mov",
            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=24:duration=1", "-c:v", "prores_ks"});
  linkTools();
  start();
  const json r = probeFile(url("/files/master.mov"), "master.mov");
  // No address is offered for ProRes; codec names the format instead.
  EXPECT_FALSE(r.contains("video"));
  EXPECT_EQ(r["codec"], "PRORES");
  EXPECT_EQ(r["hasVideo"], true);
  EXPECT_EQ(r["hasAudio"], false);
  EXPECT_DOUBLE_EQ(r.value("fps", 0.0), 24.0);
  EXPECT_EQ(thumbnailImage(r)["width"], 640);
}

TEST_F(FileProbeMedia, SoundFiles) {
  makeMedia(sandbox_ / "cover.jpg", {"-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1"});
  // The cover becomes a second stream that ffprobe also lists as video; attached_pic is what marks
  // it as cover art.
  makeMedia(files() / "song.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-i", (sandbox_ / "cover.jpg").string(),
                                   "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                                   "-disposition:v", "attached_pic", "-id3v2_version", "3"});
  makeMedia(files() / "deep.wav", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s24le"});
  makeMedia(files() / "surround.ac3", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "ac3"});
  linkTools();
  start();

  const json song = probeFile(url("/files/song.mp3"), "song.mp3");
  EXPECT_EQ(song["hasVideo"], false);  // cover art is not video
  EXPECT_EQ(song["hasAudio"], true);
  EXPECT_FALSE(song.contains("video"));
  EXPECT_EQ(song["audio"], url("/files/song.mp3"));
  EXPECT_FALSE(song.contains("thumbnail"));
  EXPECT_FALSE(fs::exists(TOOLS / "ffmpeg-args"));  // no frame was asked for

  const json wav = probeFile(url("/files/deep.wav"), "deep.wav");
  EXPECT_EQ(wav["audio"], url("/files/deep.wav"));
  EXPECT_FALSE(wav.contains("video"));

  // AC-3 counts as sound but gets no address to play, and codec, which ProRes gets, stays absent.
  const json ac3 = probeFile(url("/files/surround.ac3"), "surround.ac3");
  EXPECT_EQ(ac3["hasAudio"], true);
  EXPECT_FALSE(ac3.contains("audio"));
  EXPECT_FALSE(ac3.contains("video"));
  EXPECT_FALSE(ac3.contains("codec"));
}

TEST_F(FileProbeMedia, WithoutFfprobeOnlyTheFirstFacts) {
  makeH264Aac(files() / "clip.mp4", 1);
  fs::create_symlink(TAVRO_FFMPEG, TOOLS / "ffmpeg");
  start();
  const json r = probeFile(url("/files/clip.mp4"), "clip.mp4");
  // Comparing the whole object shows that ffmpeg alone adds no thumbnail, duration or stream
  // flags.
  EXPECT_EQ(r, (json{{"title", "clip.mp4"}, {"kind", "file"}, {"trim", true}, {"video", url("/files/clip.mp4")}}));
}

TEST_F(FileProbeMedia, FileFfprobeCannotReadKeepsTheFirstFacts) {
  writeFile(files() / "notes.bin", std::string(2000, 'z'));
  linkTools();
  start();
  // ffprobe fails and prints an empty object, which says nothing about the
  // streams: the preview is what the server's answer gave.
  const json r = probeFile(url("/files/notes.bin"), "notes.bin");
  EXPECT_EQ(r, (json{{"title", "notes.bin"}, {"kind", "file"}, {"trim", true}, {"video", url("/files/notes.bin")}}));
}

}  // namespace
}  // namespace tavro::test
