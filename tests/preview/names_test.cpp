/*
 * Feeds fixed inputs to the text and JSON helpers behind a preview and compares exact results,
 * many of them for malformed input. Text that cannot be decoded comes back as it was, and a fact
 * that cannot be read is left out. The stream-fact tests pass a JSON object that addStreamFacts
 * edits in place, then check both that object and the returned value. No server or program runs
 * and no state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "preview/base64.h"
#include "preview/disposition.h"
#include "preview/file_facts.h"
#include "preview/text.h"

namespace tavro {
namespace {

// Decoding counts only when the result is UTF-8: %C3%A9 becomes one accented letter, while %E9
// keeps its three characters. An empty name counts as no name, but a single space from %20 is a
// name.
TEST(DispositionName, ServerNames) {
  struct Case {
    const char* header;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"(attachment; filename="clip.mp4")", "clip.mp4"},
      {"attachment; filename*=UTF-8''%C3%A9t%C3%A9.mov", "\xC3\xA9t\xC3\xA9.mov"},
      {R"(attachment; filename="100% true.mp4")", "100% true.mp4"},  // bad escape: kept as sent
      {"attachment; filename=plain.wav; size=10", "plain.wav"},
      {R"(inline; filename="a b.mp4"; filename*=UTF-8''c.mp4)", "a b.mp4"},  // the first wins
      {"attachment; filename=%E9.mov", "%E9.mov"},  // decodes to a byte that is not UTF-8
      {"attachment", std::nullopt},
      {R"(attachment; FILENAME="loud.mp4")", std::nullopt},  // the pattern is case-sensitive
      {R"(attachment; filename="")", std::nullopt},
      {"attachment; filename=%20", " "},
      {"attachment; filename=\xE9t\xE9.mov", "\xC3\xA9t\xC3\xA9.mov"},  // ISO-8859-1 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(dispositionName(c.header), c.name) << c.header;
}

// Decoding is all or nothing. %FF is a well-formed escape but not UTF-8, so the text stays whole;
// a plus sign is not a space here.
TEST(PercentDecoding, KeepsTextWhenDecodingFails) {
  EXPECT_EQ(percentDecodedOr("My%20Clip.mp4"), "My Clip.mp4");
  EXPECT_EQ(percentDecodedOr("100%"), "100%");
  EXPECT_EQ(percentDecodedOr("%zz.mp4"), "%zz.mp4");
  EXPECT_EQ(percentDecodedOr("%FF.mp4"), "%FF.mp4");
  EXPECT_EQ(percentDecodedOr("a+b"), "a+b");
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  // The explicit length keeps the zero byte, which would otherwise end the string.
  EXPECT_EQ(base64(std::string("\xFF\xFE\x00\x3E", 4)), "//4APg==");
  // 100 bytes encode to 34 groups of 4, 136 characters, well past the 76 where MIME encoders break
  // lines.
  EXPECT_EQ(base64(std::string(100, 'x')).find('\n'), std::string::npos);
}

// The host alone decides: "google" in the path does not count, and text without a host gets the
// general message.
TEST(FileFacts, WebPageMessageNamesGoogleHostsOnly) {
  const std::string google =
      "Google Drive won't open this file for Quorvel. In Drive, set Share > General access to "
      "Anyone with the link, then try again.";
  const std::string other = "That link opens a web page, not a file. Copy the file's own download link.";
  EXPECT_EQ(webPageMessage("https://drive.usercontent.google.com/download?id=x"), google);
  EXPECT_EQ(webPageMessage("https://googlevideo.example/x"), google);
  EXPECT_EQ(webPageMessage("https://example.com/google/x.mp4"), other);
  EXPECT_EQ(webPageMessage("not a url"), other);
}

TEST(FileFacts, SeekPositionIsATenthCappedAtOneSecond) {
  EXPECT_EQ(seekPosition(12.5), "1.00");
  EXPECT_EQ(seekPosition(4), "0.40");
  EXPECT_EQ(seekPosition(5), "0.50");
  EXPECT_EQ(seekPosition(0), "0.00");
  EXPECT_EQ(seekPosition(-3), "0.00");
}

TEST(FileFacts, OutputThatIsNotAnObjectChangesNothing) {
  for (const char* out : {"", "not json", "[1,2]", "\"x\""}) {
    nlohmann::json result = {{"video", "u"}};
    EXPECT_FALSE(addStreamFacts(result, out, "u")) << out;
    EXPECT_EQ(result, (nlohmann::json{{"video", "u"}}));
  }
}

// The 7 and the png entry are passed over; the next video entry has no codec name, so codec is
// empty and the address under "video" is removed. "0/0" and "N/A" add no fps or duration.
TEST(FileFacts, OddStreamEntries) {
  nlohmann::json result = {{"video", "u"}};
  const auto facts = addStreamFacts(result, R"({
      "streams": [7, {"codec_type": "video", "codec_name": "png"},
                  {"codec_type": "video", "avg_frame_rate": "0/0"},
                  {"codec_type": "audio", "codec_name": "aac"}],
      "format": {"duration": "N/A"}})",
                                    "u");
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->picture);
  EXPECT_EQ(facts->duration, 0);
  EXPECT_EQ(result, (nlohmann::json{{"hasVideo", true}, {"hasAudio", true}, {"codec", ""}}));
}

// Empty pieces between slashes are dropped, so "25//1" reads as 25 and 1. A zero divisor gives no
// rate rather than infinity.
TEST(FileFacts, FrameRateNeedsTwoNumbers) {
  struct Case {
    const char* rate;
    std::optional<double> fps;
  };
  const Case cases[] = {{"30000/1001", 30000.0 / 1001}, {"25/1", 25.0}, {"25", std::nullopt},
                        {"25//1", 25.0}, {"x/1", std::nullopt}, {"1/2/3", std::nullopt}, {"5/0", std::nullopt}};
  for (const Case& c : cases) {
    nlohmann::json result;
    addStreamFacts(result,
                   R"({"streams":[{"codec_type":"video","codec_name":"h264","avg_frame_rate":")" +
                       std::string(c.rate) + "\"}]}",
                   "u");
    if (c.fps) EXPECT_DOUBLE_EQ(result.value("fps", -1.0), *c.fps) << c.rate;
    else EXPECT_FALSE(result.contains("fps")) << c.rate;
  }
}

}  // namespace
}  // namespace tavro
