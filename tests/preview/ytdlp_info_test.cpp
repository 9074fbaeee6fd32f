/*
 * Passes hand-built yt-dlp descriptions to reduceYtDlpInfo and checks the small preview object it
 * returns. The builders below make complete formats, and tests change or erase single keys before
 * withFormats wraps them in a description. Two results are checked apart: what the video contains,
 * as flags and resolutions, and what can be played, as addresses. For the addresses, one format
 * with both picture and sound comes first, then separate picture and sound, then sound alone.
 * Nothing is fetched and no state is shared.
 */
#include "preview/ytdlp_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro {
namespace {

using nlohmann::json;

// A picture-and-sound format served over plain HTTPS.
json muxed(int height, const std::string& url) {
  // Integer arithmetic keeps 16:9, so 360 gives width 640 and 1080 gives 1920. The height is then
  // the short side, the one resolutions go by.
  return {{"url", url}, {"protocol", "https"}, {"ext", "mp4"}, {"vcodec", "avc1.64001F"},
          {"acodec", "mp4a.40.2"}, {"height", height}, {"width", height * 16 / 9}};
}

// "none" is how yt-dlp marks a stream that is absent. There is no width here, so the height alone
// decides the resolution.
json pictureOnly(int height, const std::string& url) {
  return {{"url", url}, {"protocol", "https"}, {"ext", "mp4"}, {"vcodec", "avc1.4d401e"},
          {"acodec", "none"}, {"height", height}};
}

// The codec follows the container: AAC for m4a, Opus for anything else. abr is the bit rate used
// to rank sounds.
json soundOnly(const std::string& ext, double abr, const std::string& url) {
  return {{"url", url}, {"protocol", "https"}, {"ext", ext}, {"vcodec", "none"},
          {"acodec", ext == "m4a" ? "mp4a.40.2" : "opus"}, {"abr", abr}};
}

// A vector, not a json: "{f}" of one json is a copy of f for clang and an
// array holding f for gcc.
json withFormats(std::vector<json> formats) { return {{"title", "Clip"}, {"formats", std::move(formats)}}; }

TEST(YtDlpInfo, VideoWithoutFormatsIsItsOwnFormat) {
  // There is no "formats" key, so the address and codecs at the top level are read as a single
  // format.
  const json info = {{"title", "Solo"}, {"url", "https://cdn.example/v.mp4"}, {"protocol", "https"},
                     {"ext", "mp4"}, {"vcodec", "avc1.42E01E"}, {"acodec", "mp4a.40.2"},
                     {"duration", 12.5}, {"thumbnail", "https://cdn.example/t.jpg"}};
  const json r = reduceYtDlpInfo(info);
  EXPECT_EQ(r["title"], "Solo");
  EXPECT_EQ(r["kind"], "stream");
  EXPECT_EQ(r["trim"], true);
  EXPECT_EQ(r["hasVideo"], true);
  EXPECT_EQ(r["hasAudio"], true);
  EXPECT_EQ(r["duration"], 12.5);
  EXPECT_EQ(r["thumbnail"], "https://cdn.example/t.jpg");
  EXPECT_EQ(r["video"], "https://cdn.example/v.mp4");
  // The sound is already in the video address.
  EXPECT_FALSE(r.contains("audio"));
  EXPECT_EQ(r["resolutions"], json::array());  // no height: nothing to offer as a limit
}

TEST(YtDlpInfo, EmptyFormatsListFallsBackToTheVideo) {
  // No codec is named, so the mp3 extension alone makes this sound without picture.
  json info = {{"url", "https://cdn.example/a.mp3"}, {"protocol", "https"}, {"ext", "mp3"}, {"formats", json::array()}};
  const json r = reduceYtDlpInfo(info);
  EXPECT_EQ(r["hasVideo"], false);
  EXPECT_EQ(r["hasAudio"], true);
  EXPECT_EQ(r["audio"], "https://cdn.example/a.mp3");
}

// An empty title is still text and is kept; a missing key, a number and null are replaced.
TEST(YtDlpInfo, TitleOnlyFallsBackWhenMissingOrNotText) {
  EXPECT_EQ(reduceYtDlpInfo({{"title", ""}})["title"], "");
  EXPECT_EQ(reduceYtDlpInfo(json::object())["title"], "Untitled");
  EXPECT_EQ(reduceYtDlpInfo({{"title", 42}})["title"], "Untitled");
  EXPECT_EQ(reduceYtDlpInfo({{"title", nullptr}})["title"], "Untitled");
}

// Values of the wrong type are left out, not converted: "12" does not become 12. With no address
// there is no format either, so both flags are false and the list is empty.
TEST(YtDlpInfo, OptionalVideoFactsNeedTheirTypes) {
  const json r = reduceYtDlpInfo({{"duration", "12"}, {"fps", nullptr}, {"thumbnail", 7}});
  EXPECT_FALSE(r.contains("duration"));
  EXPECT_FALSE(r.contains("fps"));
  EXPECT_FALSE(r.contains("thumbnail"));
  EXPECT_EQ(r["hasVideo"], false);
  EXPECT_EQ(r["hasAudio"], false);
  EXPECT_EQ(r["resolutions"], json::array());
}

// The short side is moved to the nearest standard height. 600 is 120 away from both 480 and 720,
// and 900 is 180 away from both 720 and 1080; the lower one wins each time. Sizes beyond either
// end take the end value, so 100 gives 144 and 9000 gives 4320. A width of 0 is ignored, or it
// would be the short side.
TEST(YtDlpInfo, ResolutionsUseTheShortSideAndTheNearestRung) {
  struct Case {
    json format;
    long long rung;
  };
  const Case cases[] = {
      {{{"width", 1920}, {"height", 1080}}, 1080},
      {{{"width", 1080}, {"height", 1920}}, 1080},  // portrait counts by its width
      {{{"height", 1080}}, 1080},
      {{{"width", 0}, {"height", 1080}}, 1080},
      {{{"height", 600}}, 480},   // tie between 480 and 720: the lower wins
      {{{"height", 900}}, 720},   // tie between 720 and 1080
      {{{"height", 100}}, 144},
      {{{"height", 9000}}, 4320},
      {{{"width", 3840}, {"height", 2160.0}}, 2160},
  };
  for (const Case& c : cases) {
    json f = c.format;
    f["url"] = "u";
    f["vcodec"] = "avc1";
    f["fps"] = 25;
    const json r = reduceYtDlpInfo(withFormats({f}));
    EXPECT_EQ(r["resolutions"], (json{{{"height", c.rung}, {"fps", 25}}})) << c.format.dump();
  }
}

// A height must be a positive whole number: 720.5 is refused here, while 2160.0 passes in the test
// above. The formats still count as picture, so hasVideo is true with nothing listed.
TEST(YtDlpInfo, ResolutionsSkipFormatsWithoutUsableHeight) {
  const json r = reduceYtDlpInfo(withFormats({
      {{"url", "u"}, {"vcodec", "avc1"}, {"width", 1280}},                          // no height
      {{"url", "u"}, {"vcodec", "avc1"}, {"height", "720"}},                        // height as text
      {{"url", "u"}, {"vcodec", "avc1"}, {"height", 0}},                            // nothing to show
      {{"url", "u"}, {"vcodec", "avc1"}, {"height", -720}},
      {{"url", "u"}, {"vcodec", "avc1"}, {"height", 720.5}},
  }));
  EXPECT_EQ(r["resolutions"], json::array());
  EXPECT_EQ(r["hasVideo"], true);
}

// Formats of one height share an entry whatever their codec, so 1080 at 30 and 60 gives 60.
// Rounding turns 29.97 into 30 and 23.5 into 24, and a missing rate becomes 0. The list runs from
// highest to lowest although 2160 comes last in the input.
TEST(YtDlpInfo, FrameRatePerRungIsTheHighestRounded) {
  const json r = reduceYtDlpInfo(withFormats({
      {{"url", "a"}, {"vcodec", "avc1"}, {"height", 1080}, {"fps", 30}},
      {{"url", "b"}, {"vcodec", "vp9"}, {"height", 1080}, {"fps", 60}},
      {{"url", "c"}, {"vcodec", "avc1"}, {"height", 720}, {"fps", 29.97}},
      {{"url", "d"}, {"vcodec", "avc1"}, {"height", 480}, {"fps", 23.5}},
      {{"url", "e"}, {"vcodec", "avc1"}, {"height", 360}},
      {{"url", "f"}, {"vcodec", "avc1"}, {"height", 2160}, {"fps", 24}},
  }));
  EXPECT_EQ(r["resolutions"], (json{{{"height", 2160}, {"fps", 24}},
                                    {{"height", 1080}, {"fps", 60}},
                                    {{"height", 720}, {"fps", 30}},
                                    {{"height", 480}, {"fps", 24}},
                                    {{"height", 360}, {"fps", 0}}}));
}

TEST(YtDlpInfo, DrmAndUrlLessFormats) {
  json drm = muxed(1080, "https://drm");
  drm["has_drm"] = true;
  json maybe = muxed(360, "https://maybe");
  maybe["has_drm"] = "maybe";  // only a definite true rules a format out
  json noUrl = muxed(720, "x");
  noUrl.erase("url");
  const json r = reduceYtDlpInfo(withFormats({drm, noUrl, maybe}));
  EXPECT_EQ(r["resolutions"], (json{{{"height", 360}, {"fps", 0}}}));
  EXPECT_EQ(r["video"], "https://maybe");

  // DRM still counts as picture and sound, but offers nothing to play.
  const json only = reduceYtDlpInfo(withFormats({drm}));
  EXPECT_EQ(only["hasVideo"], true);
  EXPECT_EQ(only["hasAudio"], true);
  EXPECT_EQ(only["resolutions"], json::array());
  EXPECT_FALSE(only.contains("video"));

  // A format without an address is dropped before the flags are worked out, unlike a DRM one.
  const json none = reduceYtDlpInfo(withFormats({noUrl}));
  EXPECT_EQ(none["hasVideo"], false);
  EXPECT_EQ(none["hasAudio"], false);
}

// The protocol rules out playing in the preview only: the 720 picture is still listed as a
// resolution and both flags stay true.
TEST(YtDlpInfo, HlsOnlySiteOffersNoPreviewStream) {
  json video = muxed(720, "https://hls/720.m3u8");
  video["protocol"] = "m3u8_native";
  json sound = soundOnly("m4a", 128, "https://hls/a.m3u8");
  sound["protocol"] = "m3u8_native";
  const json r = reduceYtDlpInfo(withFormats({video, sound}));
  EXPECT_EQ(r["hasVideo"], true);
  EXPECT_EQ(r["hasAudio"], true);
  EXPECT_EQ(r["resolutions"], (json{{{"height", 720}, {"fps", 0}}}));
  EXPECT_FALSE(r.contains("video"));
  EXPECT_FALSE(r.contains("audio"));
}

// 1080 is over the limit. The separate 480 picture and the m4a sound are not used, because a
// format with both was found.
TEST(YtDlpInfo, MuxedPreviewIsTheHighestUpTo720) {
  const json r = reduceYtDlpInfo(withFormats(
      {muxed(360, "https://m/360"), muxed(720, "https://m/720"), muxed(1080, "https://m/1080"),
       pictureOnly(480, "https://p/480"), soundOnly("m4a", 128, "https://s/m4a")}));
  EXPECT_EQ(r["video"], "https://m/720");
  EXPECT_FALSE(r.contains("audio"));
}

TEST(YtDlpInfo, MuxedWithoutHeightStaysInAndRanksLowest) {
  // The width is 0 as well, so once the height is erased no usable size remains.
  json unknown = muxed(0, "https://m/unknown");
  unknown.erase("height");
  EXPECT_EQ(reduceYtDlpInfo(withFormats({unknown, muxed(240, "https://m/240")}))["video"], "https://m/240");
  // The limit removes 1080, and a format of unknown height is better than none. Against 240 in the
  // line above, it loses.
  EXPECT_EQ(reduceYtDlpInfo(withFormats({unknown, muxed(1080, "https://m/1080")}))["video"], "https://m/unknown");
}

// The 720 picture is passed over, though 720 is accepted when picture and sound share a format.
// For sound the container comes before the bit rate: m4a at 128 beats webm at 160, and only then
// does 128 beat 48.
TEST(YtDlpInfo, SeparateStreamsPickSmallPictureAndM4aSound) {
  const json r = reduceYtDlpInfo(withFormats(
      {pictureOnly(240, "https://p/240"), pictureOnly(480, "https://p/480"), pictureOnly(720, "https://p/720"),
       soundOnly("webm", 160, "https://s/webm"), soundOnly("m4a", 48, "https://s/m4a-low"),
       soundOnly("m4a", 128, "https://s/m4a-high")}));
  EXPECT_EQ(r["video"], "https://p/480");
  EXPECT_EQ(r["audio"], "https://s/m4a-high");
}

// The first listed wins a tie, so the choice is predictable and follows the order of the input.
TEST(YtDlpInfo, EqualRanksKeepListOrder) {
  const json r = reduceYtDlpInfo(withFormats(
      {pictureOnly(480, "https://p/first"), pictureOnly(480, "https://p/second"),
       soundOnly("m4a", 128, "https://s/first"), soundOnly("m4a", 128, "https://s/second")}));
  EXPECT_EQ(r["video"], "https://p/first");
  EXPECT_EQ(r["audio"], "https://s/first");
}

TEST(YtDlpInfo, SoundAloneWhenNoPictureCanPlay) {
  json hevc = muxed(720, "https://m/hevc");
  // HEVC is not playable here, and that rules out the whole format, its sound included, so the
  // separate webm sound is used.
  hevc["vcodec"] = "hvc1.1.6.L93";
  const json r = reduceYtDlpInfo(withFormats({hevc, soundOnly("webm", 160, "https://s/webm")}));
  EXPECT_FALSE(r.contains("video"));
  EXPECT_EQ(r["audio"], "https://s/webm");
}

TEST(YtDlpInfo, PlayableCodecsAndContainers) {
  struct Case {
    json format;
    bool plays;
  };
  const Case cases[] = {
      {{{"vcodec", "H264"}, {"acodec", "aac"}}, true},  // compared in lower case
      {{{"vcodec", "vp09.00.40.08"}, {"acodec", "opus"}}, true},
      {{{"vcodec", "av01.0.08M.08"}, {"acodec", "opus"}}, false},
      {{{"ext", "webm"}}, true},  // no codec named: the container decides
      {{{"ext", "MP4"}}, true},
      {{{"ext", "flv"}}, false},
      {{{"vcodec", "none"}, {"ext", "mp3"}}, true},
      {{{"vcodec", "none"}, {"ext", "ogg"}}, false},
  };
  // The protocol is in capitals to show that its case does not matter. Either key counts as
  // playing, because a format without picture is returned under "audio".
  for (const Case& c : cases) {
    json f = c.format;
    f["url"] = "https://x";
    f["protocol"] = "HTTPS";
    const json r = reduceYtDlpInfo(withFormats({f}));
    EXPECT_EQ(r.contains("video") || r.contains("audio"), c.plays) << c.format.dump();
  }
}

// The rate of the chosen format, 50, is used only while the description has none; its own 25 is
// kept.
TEST(YtDlpInfo, PreviewFrameRateFillsOnlyAMissingOne) {
  json f = muxed(720, "https://m/720");
  f["fps"] = 50;
  EXPECT_EQ(reduceYtDlpInfo(withFormats({f}))["fps"], 50);
  json info = withFormats({f});
  info["fps"] = 25;
  EXPECT_EQ(reduceYtDlpInfo(info)["fps"], 25);
}

// The address is passed on without a type check, unlike the title or the thumbnail, so even an
// object arrives unchanged.
TEST(YtDlpInfo, UrlValueIsCopiedAsIs) {
  json f = muxed(720, "x");
  f["url"] = json{{"odd", true}};
  EXPECT_EQ(reduceYtDlpInfo(withFormats({f}))["video"], (json{{"odd", true}}));
}

}  // namespace
}  // namespace tavro
