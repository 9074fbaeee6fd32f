#include "base/naming.h"

#include <gtest/gtest.h>

#include "jobs/name_suffix.h"

namespace tavro {
namespace {

TEST(Stamp, WritesMinutesOrHours) {
  // Fractions are cut off, not rounded: 65.9 gives 1m05s and 59.999 stays at 0m59s. Hours appear
  // from 3600 seconds on and are never folded into days, so 90000 seconds read 25h00m00s.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0m00s"},        {65.9, "1m05s"},        {3599, "59m59s"},
      {3600, "1h00m00s"},  {3725, "1h02m05s"},     {90000, "25h00m00s"},
      {59.999, "0m59s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(stamp(seconds), text) << seconds;
}

TEST(Suffix, TagsTheJobsOptions) {
  struct Case {
    std::optional<double> start, end;
    std::optional<int> height;
    std::string mode;
    std::string expected;
  };
  // One bound is enough for the bracket: a missing start reads 0m00s and a missing end reads
  // "end". A start of 0 still counts as set, unlike an empty one. The height is left out for
  // audio, as the 720 row shows.
  const std::vector<Case> cases = {
      {65, 130, 1080, "video", " [1m05s-2m10s] 1080p (video only)"},
      {{}, 90, {}, "av", " [0m00s-1m30s]"},
      {3725, {}, 720, "audio", " [1h02m05s-end] (audio only)"},
      {{}, {}, {}, "av", ""},
      {{}, {}, 480, "av", " 480p"},
      {0, {}, {}, "av", " [0m00s-end]"},
  };
  for (const auto& c : cases) {
    Job job("https://example.com", "/tmp");
    job.start = c.start;
    job.end = c.end;
    job.maxHeight = c.height;
    job.mode = c.mode;
    EXPECT_EQ(suffix(job), c.expected);
  }
}

TEST(SafeName, MakesAServerNameSafe) {
  const std::string longName(300, 'a');
  const std::string accent = "e\xCC\x81";      // e + combining acute: one character, three bytes
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators F R
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += accent;
  // 70 CJK characters are 210 bytes; 65 and ".mp4" fit in 200.
  const std::string han = "\xE6\x98\xA0";  // U+6620
  std::string cjk65;
  for (int i = 0; i < 65; ++i) cjk65 += han;
  const std::string cjk70 = cjk65 + han + han + han + han + han;
  // Two limits hold at once, 180 characters and 200 bytes. Plain letters meet the first: 300
  // become 180, or 176 plus the four of ".mp4". The CJK name meets the second: 65 * 3 + 4 is 199
  // bytes, and one more character would make 202. Each separator or NUL becomes its own dash,
  // blank ends are trimmed, and a name with nothing left becomes "download".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c\\d", "a-b-c-d"},
      {"a//b", "a--b"},
      {std::string("x\0y", 3), "x-y"},
      {"   ", "download"},
      {"", "download"},
      {" \t clip.mov \n", "clip.mov"},
      {"\xC2\xA0wide\xE3\x80\x80", "wide"},
      {".hidden.mov", "_.hidden.mov"},
      {"..", "_.."},
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      {longName, std::string(180, 'a')},
      // Shortened before the extension, which stays.
      {longName + ".mp4", std::string(176, 'a') + ".mp4"},
      {cjk70 + ".mp4", cjk65 + ".mp4"},
      // Text after the last dot that is no extension is cut like the rest.
      {"v1." + longName, "v1." + std::string(177, 'a')},
      {"Take 2. The long one" + longName, ("Take 2. The long one" + longName).substr(0, 180)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeName(in), out) << in;

  // 100 accented letters are 300 bytes: cut to whole characters within 200 bytes.
  const std::string cut = safeName(accents);
  // 66 letters of three bytes make 198; a 67th would reach 201.
  EXPECT_EQ(cut.size(), 198u);
  EXPECT_TRUE(cut.ends_with(accent));

  std::string flags = "a";
  for (int i = 0; i < 30; ++i) flags += flag;
  // One byte for the "a" and 24 flags of eight bytes make 193; a 25th flag would reach 201. Each
  // flag is two code points, so a cut between code points alone could split one.
  EXPECT_EQ(safeName(flags).size(), 1u + 24u * 8u);  // whole flags only, never half of one
}

}  // namespace
}  // namespace tavro
