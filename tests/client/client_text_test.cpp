// What the client checks before it calls the helper, and how it writes what
// the helper answers, without a helper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client_error.h"
#include "client/data_address.h"
#include "client/display_text.h"
#include "client/get_request.h"
#include "client/job_text.h"
#include "client/preview_command.h"

namespace tavro::test {
namespace {

using nlohmann::json;

// A time is plain seconds or up to three fields split by colons: 1:02:03.5 is 3600 + 120 + 3.5 =
// 3723.5. Fields after the first stay below 60, and a fraction may stand in the last field alone,
// so 1.5:30 is refused. Signs, exponents, blanks and empty fields are refused too, as is
// 99999999999:00, whose shape fits but whose number is too large.
TEST(ReadTimePoint, SecondsAndClocks) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"90", 90},      {"12.5", 12.5},        {"0", 0},         {".5", 0.5},          {"1:30", 90},
      {"0:59.9", 59.9}, {"1:02:03.5", 3723.5}, {"10:00:00", 36000},
      {"", std::nullopt},     {"-5", std::nullopt},     {"+5", std::nullopt},   {"1e3", std::nullopt},
      {"ten", std::nullopt},  {"1:60", std::nullopt},   {"1:75:00", std::nullopt}, {"1:2:3:4", std::nullopt},
      {":30", std::nullopt},  {"1::30", std::nullopt},  {"1.5:30", std::nullopt}, {"1:30:", std::nullopt},
      {"1.2.3", std::nullopt}, {" 5", std::nullopt},    {"99999999999:00", std::nullopt},
  };
  // The comparison has no tolerance: 0:59.9 has to give the same double as the literal 59.9.
  for (const auto& [text, seconds] : cases) EXPECT_EQ(readTimePoint(text), seconds) << '"' << text << '"';
}

TEST(JobBodies, OptionsBecomeTheRequestOfEachLink) {
  struct Case {
    GetArguments arguments;
    // The url is added in the loop, so a row shows just what the options contribute.
    json expected;  // the body of the first link, "url" aside
  };
  const std::string link = "https://example.com/clip.mp4";
  // An option that was not given leaves no field behind, and a start of 0 is left out as well,
  // since it cuts nothing. A relative folder is joined to the working folder and tidied as text:
  // shots/../footage/ becomes /work/here/footage, without the shots folder having to exist. An
  // absolute one replaces the working folder and loses its doubled and trailing slashes.
  const std::vector<Case> cases = {
      {{.links = {link}}, {{"outDir", "/work/here"}}},
      {{.links = {link}, .to = "shots/../footage/"}, {{"outDir", "/work/here/footage"}}},
      {{.links = {link}, .to = "/Volumes/Media//day 1/"}, {{"outDir", "/Volumes/Media/day 1"}}},
      {{.links = {link}, .in = "1:30", .out = "95.5"}, {{"outDir", "/work/here"}, {"start", 90}, {"end", 95.5}}},
      {{.links = {link}, .in = "0", .out = "0.05"}, {{"outDir", "/work/here"}, {"end", 0.05}}},
      {{.links = {link}, .out = "12", .dropWhole = true},
       {{"outDir", "/work/here"}, {"end", 12}, {"dropWhole", true}}},
      {{.links = {link}, .maxHeight = "1080", .pictureOnly = true},
       {{"outDir", "/work/here"}, {"mode", "video"}, {"maxHeight", 1080}}},
      {{.links = {link}, .soundOnly = true}, {{"outDir", "/work/here"}, {"mode", "audio"}}},
  };
  for (const Case& c : cases) {
    const auto bodies = jobBodies(c.arguments, "/work/here");
    ASSERT_EQ(bodies.size(), 1u);
    json expected = c.expected;
    expected["url"] = link;
    // nlohmann compares integers and floating numbers by value, so the literal 90 matches a start
    // held as 90.0.
    EXPECT_EQ(bodies[0], expected);
  }
  // The second link also shows that the check of the scheme ignores case.
  const auto two = jobBodies({.links = {link, "HTTP://Example.com/b.mov"}, .in = "3"}, "/w");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], json({{"url", "HTTP://Example.com/b.mov"}, {"outDir", "/w"}, {"start", 3}}))
      << "every link gets the same options and is sent as typed";
}

// jobBodies throws instead of returning the bodies it could build: in the first row a good link
// comes before the bad one, and the whole call still fails.
TEST(JobBodies, ValuesItCannotTakeAreNamed) {
  const std::string link = "https://example.com/clip.mp4";
  // The rows sit right at the limits. From 10 to 10.04 is a span of 0.04 seconds and is refused
  // because it must be longer, while the test above takes an end at 0.05. Without --in the end is
  // measured from the start of the media and gets a sentence of its own. Heights 99 and 8641 lie
  // one pixel outside the range, and 720.5 is refused for not being whole.
  const std::vector<std::pair<GetArguments, std::string>> cases = {
      {{.links = {link, "example.com/b.mp4"}},
       "That doesn't look like a link: \"example.com/b.mp4\". Copy the whole address, starting with https://"},
      {{.links = {"ftp://example.com/a.mp4"}},
       "That doesn't look like a link: \"ftp://example.com/a.mp4\". Copy the whole address, starting with https://"},
      {{.links = {link}, .in = "ten"}, "--in takes a time in seconds, such as 90, 12.5 or 1:30, not \"ten\"."},
      {{.links = {link}, .out = "-1"}, "--out takes a time in seconds, such as 90, 12.5 or 1:30, not \"-1\"."},
      {{.links = {link}, .in = "10", .out = "10.04"}, "--out must come after --in (by more than 0.04 seconds)."},
      {{.links = {link}, .in = "1:00", .out = "30"}, "--out must come after --in (by more than 0.04 seconds)."},
      {{.links = {link}, .out = "0.04"}, "--out must be more than 0.04 seconds into the media."},
      {{.links = {link}, .dropWhole = true}, "--drop-whole goes with --in or --out."},
      {{.links = {link}, .maxHeight = "99"},
       "--max-height takes a picture height from 100 to 8640 pixels, not \"99\"."},
      {{.links = {link}, .maxHeight = "8641"},
       "--max-height takes a picture height from 100 to 8640 pixels, not \"8641\"."},
      {{.links = {link}, .maxHeight = "720.5"},
       "--max-height takes a picture height from 100 to 8640 pixels, not \"720.5\"."},
  };
  for (const auto& [arguments, sentence] : cases) {
    try {
      jobBodies(arguments, "/w");
      // Reached when nothing was thrown. It records the failure without leaving the loop, so the
      // remaining rows are still tried.
      ADD_FAILURE() << "taken: " << sentence;
    } catch (const ClientError& error) {
      EXPECT_EQ(error.what(), sentence);
      EXPECT_EQ(error.status, 2);
    }
  }
}

TEST(DisplayText, TextFromTheWebCannotSteerTheTerminal) {
  // Each control character becomes one space: the escape, the tab, CR and LF apart, DEL, and the
  // two bytes C2 85, which are one character in UTF-8. The stray FF is no UTF-8 and becomes the
  // replacement character. The literal is split before "e" and "f" because a hex escape swallows
  // every hex digit after it.
  EXPECT_EQ(printable("a\x1b[2Jb\tc\r\nd\x7f" "e\xc2\x85" "f\xff"), "a [2Jb c  d e f\xef\xbf\xbd");
  // Unlike printable, this one keeps line feeds, so text of several lines stays that way.
  EXPECT_EQ(printableLines("line one\nline\x1b two\n"), "line one\nline  two\n");
  EXPECT_EQ(printable("Café 日本"), "Café 日本");
}

TEST(DisplayText, FittedToColumns) {
  // Widths are terminal columns, not bytes or characters, and each of these ideographs takes two.
  // In 4 columns, one ideograph and the ellipsis use 3; a second ideograph would need 5, so a
  // space fills the last column.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"clip", 6, "clip  "},  {"clip", 4, "clip"},       {"abcdefgh", 5, "abcd…"}, {"日本語", 6, "日本語"},
      {"日本語", 4, "日… "},  {"Café au lait", 6, "Café …"}, {"x", 0, ""},
  };
  for (const auto& [text, columns, expected] : cases) {
    EXPECT_EQ(fitted(text, columns), expected) << text << " in " << columns;
    // Cut or padded, the text must fill its columns exactly, or whatever follows it on the line
    // would shift.
    EXPECT_EQ(columnsOf(fitted(text, columns)), columns) << text;
  }
}

TEST(DisplayText, NumbersForPeople) {
  EXPECT_EQ(durationText(2), "0:02");
  EXPECT_EQ(durationText(95.4), "1:35.4");
  EXPECT_EQ(durationText(212), "3:32");
  EXPECT_EQ(durationText(3725), "1:02:05");
  // Rounding to tenths comes before the split into minutes: 59.96 becomes 60.0 and so 1:00.
  // Splitting first would give 0:60.
  EXPECT_EQ(durationText(59.96), "1:00");
  EXPECT_EQ(percentText(42), "42%");
  EXPECT_EQ(percentText(42.5), "42.5%");
  EXPECT_EQ(numberText(25), "25");
  EXPECT_EQ(numberText(23.976), "23.976");
}

// The media type does not decide: text/plain is decoded like image/jpeg. An address with no data
// gives an empty string, which differs from the nullopt of one that cannot be decoded.
TEST(DataAddress, Base64PicturesOnly) {
  EXPECT_EQ(dataAddressBytes("data:image/jpeg;base64,/9j/4A=="), std::string("\xff\xd8\xff\xe0"));
  EXPECT_EQ(dataAddressBytes("data:text/plain;base64,aGk="), "hi");
  // Three characters carry 18 bits: 16 make the two bytes and the other 2 are dropped.
  EXPECT_EQ(dataAddressBytes("data:text/plain;base64,aGk"), "hi") << "padding may be left out";
  EXPECT_EQ(dataAddressBytes("data:image/jpeg;base64,"), "");
  // Refused are an address not marked base64, a lone character (6 bits, too few for a byte),
  // characters outside the alphabet, an ordinary link and a space inside the data.
  for (const char* broken : {"data:,hi", "data:image/jpeg;base64,a", "data:image/jpeg;base64,@@@@", "https://x/a.jpg",
                             "data:image/jpeg;base64,aG k="})
    EXPECT_EQ(dataAddressBytes(broken), std::nullopt) << broken;
}

TEST(JobText, OutcomesNameTheJobAndWhatCameOfIt) {
  // The files come first and the note last, each indented by two spaces. The escape in the title
  // is replaced by a space here too.
  const json done = {{"id", "3f2a9c1b"}, {"status", "done"}, {"title", "Harbour\x1b[31m at dawn"},
                     {"url", "https://x/a"}, {"files", {"/f/Harbour at dawn.mp4", "/f/Harbour at dawn.wav"}},
                     {"note", "The whole file is also."}};
  EXPECT_EQ(outcomeLines(done), (std::vector<std::string>{"3f2a9c1b  done: Harbour [31m at dawn",
                                                          "  /f/Harbour at dawn.mp4", "  /f/Harbour at dawn.wav",
                                                          "  The whole file is also."}));
  // The status "error" is written as "failed", and the url stands in for the missing title.
  const json failed = {{"id", "00ff00ff"},
                       {"status", "error"},
                       {"url", "https://x/missing.mp4"},
                       {"files", json::array()},
                       {"error", "The link answered 404."}};
  EXPECT_EQ(outcomeLines(failed), (std::vector<std::string>{"00ff00ff  failed: https://x/missing.mp4",
                                                            "  The link answered 404."}));
  // There is no url here, so a job with a title must not depend on one. With no files, note or
  // error the heading is the only line.
  const json cancelled = {{"id", "0000aaaa"}, {"status", "cancelled"}, {"title", "clip"}, {"files", json::array()}};
  EXPECT_EQ(outcomeLines(cancelled), std::vector<std::string>{"0000aaaa  cancelled: clip"});
}

TEST(JobText, LiveLineAndTable) {
  const json job = {{"id", "3f2a9c1b"}, {"status", "working"}, {"stage", "Downloading"}, {"percent", 42.5},
                    {"url", "https://x/a"}, {"title", "clip"}};
  // The name is padded to 8 columns and the stage to 12, with two spaces after each. The bar has
  // 20 cells: 42.5 % of them is 8.5, drawn as 8. The line shows 42%, whereas the table below keeps
  // 42.5%.
  EXPECT_EQ(liveLine(job, 8, 12), "clip      Downloading   [########------------]  42%");
  // The second job has no title, so its url fills that column. Percentages are aligned to the
  // right under their heading.
  const json jobs = {job, {{"id", "00ff00ff"}, {"status", "queued"}, {"stage", "Waiting"}, {"percent", 0},
                           {"url", "https://x/b"}}};
  EXPECT_EQ(jobTable(jobs),
            "ID        STATUS   STAGE        PERCENT  TITLE\n"
            "3f2a9c1b  working  Downloading    42.5%  clip\n"
            "00ff00ff  queued   Waiting           0%  https://x/b\n");
}

TEST(PreviewText, OneLinePerKnownFact) {
  // A frame rate of 0 in a resolution means unknown and adds no suffix, hence 720p beside 1080p60.
  // "trim" is a field of the answer that gets no line.
  const json stream = {{"title", "Harbour at dawn"}, {"kind", "stream"}, {"trim", true}, {"hasVideo", true},
                       {"hasAudio", false}, {"duration", 212}, {"fps", 23.976},
                       {"resolutions", {{{"height", 1080}, {"fps", 60}}, {{"height", 720}, {"fps", 0}}}}};
  EXPECT_EQ(previewText(stream),
            "Title       Harbour at dawn\n"
            "Kind        stream\n"
            "Duration    3:32\n"
            "Frame rate  23.976 fps\n"
            "Heights     1080p60, 720p\n"
            "Picture     yes\n"
            "Sound       no\n");
  // An absent field leaves its line out, while a false one above is written as "no". Nothing is
  // said here about picture or sound.
  EXPECT_EQ(previewText({{"title", "WeTransfer"}, {"kind", "none"}, {"trim", false}}),
            "Title       WeTransfer\nKind        none\n");
}

}  // namespace
}  // namespace tavro::test
