// What an answer means, from what was asked, its status and its fields.
#include <gtest/gtest.h>

#include "downloads/answer_rules.h"

namespace tavro {
namespace {

// Builds the headers line by line, from the status line to the blank line that ends them. The
// status line says 200 even for cases about other statuses, since the status under test is passed
// to judgeAnswer separately.
ResponseHeaders fields(std::initializer_list<const char*> lines) {
  ResponseHeaders headers;
  headers.add("HTTP/1.1 200 OK\r\n");
  for (const char* line : lines) headers.add(line);
  headers.add("\r\n");
  return headers;
}

// A request for the file without a range.
const Asked WHOLE{};
// Asks for everything from offset 1000 of a file known to have 5000 bytes, so the fitting answer
// is bytes 1000-4999/5000. The quotes belong to the tag and are compared with it.
const Asked RANGE{.ranged = true, .from = 1000, .validator = "\"v1\"", .length = 5000};
// The same request as one of several connections. A 403, 429 or 503 then means refused, not failed
// or broke; a 404 still fails.
const Asked SHARED_RANGE{.ranged = true, .from = 1000, .validator = "\"v1\"", .length = 5000, .shared = true};

TEST(AnswerRules, EachStatusAndFieldMeansOneThing) {
  struct Case {
    const char* what;
    Asked asked;
    long status;
    ResponseHeaders headers;
    Meaning meaning;
    // Empty where the file is taken, continued or started over. A refused request carries the same
    // sentence as a failed or broken one.
    std::string message = "";
    // Set when Content-Encoding names anything but identity, in whatever case it is written. It is
    // set on a start over as well, but a failed answer leaves it false, as the encoded first part
    // shows.
    bool encoded = false;
  };
  // A 206 to a request without a range counts as the whole file if it begins at 0 and states the
  // total. When encoded it must also cover everything: 0-4999/5000 is taken, 0-999/5000 fails. For
  // a range, a different tag, offset or total means a start over, because the new bytes would not
  // join those already held; so do a plain 200 and a 416. Server faults and 429 are breaks, while
  // 401, 403, 404 and 410 end the request for good.
  const std::vector<Case> cases = {
      {"the whole file", WHOLE, 200, fields({"ETag: \"v1\""}), Meaning::whole},
      {"the file's first part", WHOLE, 206, fields({"Content-Range: bytes 0-999/5000"}), Meaning::whole},
      {"a part from another offset", WHOLE, 206, fields({"Content-Range: bytes 1-999/5000"}), Meaning::failed,
       "The server said 206."},
      {"a part of a file of unknown length", WHOLE, 206, fields({"Content-Range: bytes 0-999/*"}), Meaning::failed,
       "The server said 206."},
      {"a part without Content-Range", WHOLE, 206, {}, Meaning::failed, "The server said 206."},
      {"no content", WHOLE, 204, {}, Meaning::failed, "The server said 204."},
      {"another success", WHOLE, 203, {}, Meaning::failed, "The server said 203."},
      {"a redirect curl did not follow", WHOLE, 300, {}, Meaning::failed, "The server said 300."},
      {"an interim answer", WHOLE, 103, {}, Meaning::failed, "The server said 103."},
      {"the whole file, encoded", WHOLE, 200, fields({"Content-Encoding: gzip"}), Meaning::whole, "", true},
      {"the whole file, encoded as nothing", WHOLE, 200, fields({"Content-Encoding: Identity"}), Meaning::whole},
      {"the whole file as one part, encoded", WHOLE, 206,
       fields({"Content-Encoding: br", "Content-Range: bytes 0-4999/5000"}), Meaning::whole, "", true},
      {"the first part, encoded", WHOLE, 206, fields({"Content-Encoding: gzip", "Content-Range: bytes 0-999/5000"}),
       Meaning::failed, "The server said 206."},
      {"an encoded range", RANGE, 206,
       fields({"ETag: \"v1\"", "Content-Encoding: gzip", "Content-Range: bytes 1000-4999/5000"}), Meaning::startOver,
       "", true},
      {"the whole file, encoded, to a range", RANGE, 200, fields({"Content-Encoding: zstd"}), Meaning::startOver, "",
       true},
      {"gone", WHOLE, 404, {}, Meaning::failed, "That file isn't there any more (404)."},
      {"not public", WHOLE, 401, {}, Meaning::failed, "That link isn't public, or it has expired (401)."},
      {"expired", WHOLE, 403, {}, Meaning::failed, "That link isn't public, or it has expired (403)."},
      {"another refusal", WHOLE, 410, {}, Meaning::failed, "The server said 410."},
      {"a server fault passes", WHOLE, 500, {}, Meaning::broke, "The server said 500."},
      {"too many requests passes", WHOLE, 429, {}, Meaning::broke, "The server said 429."},
      {"the range asked for", RANGE, 206, fields({"ETag: \"v1\"", "Content-Range: bytes 1000-4999/5000"}),
       Meaning::range},
      {"a range of another version", RANGE, 206, fields({"ETag: \"v2\"", "Content-Range: bytes 1000-4999/5000"}),
       Meaning::startOver},
      {"a range at another offset", RANGE, 206, fields({"ETag: \"v1\"", "Content-Range: bytes 1001-4999/5000"}),
       Meaning::startOver},
      {"a range of another length", RANGE, 206, fields({"ETag: \"v1\"", "Content-Range: bytes 1000-4999/6000"}),
       Meaning::startOver},
      {"a range without Content-Range", RANGE, 206, fields({"ETag: \"v1\""}), Meaning::startOver},
      {"the whole file to a range", RANGE, 200, fields({"ETag: \"v1\""}), Meaning::startOver},
      {"a range that no longer fits", RANGE, 416, {}, Meaning::startOver},
      {"no content for a range", RANGE, 204, {}, Meaning::failed, "The server said 204."},
      {"a refused range of the only connection", RANGE, 403, {}, Meaning::failed,
       "That link isn't public, or it has expired (403)."},
      {"a refused range of one of several", SHARED_RANGE, 403, {}, Meaning::refused,
       "That link isn't public, or it has expired (403)."},
      {"one of several, too many", SHARED_RANGE, 429, {}, Meaning::refused, "The server said 429."},
      {"one of several, unavailable", SHARED_RANGE, 503, {}, Meaning::refused, "The server said 503."},
      {"one of several, gone", SHARED_RANGE, 404, {}, Meaning::failed, "That file isn't there any more (404)."},
  };
  for (const Case& c : cases) {
    // Names the row in each failure message, since all rows share the same three checks.
    SCOPED_TRACE(c.what);
    const Judgement judgement = judgeAnswer(c.asked, {.status = c.status, .headers = c.headers});
    EXPECT_EQ(judgement.meaning, c.meaning);
    EXPECT_EQ(judgement.message, c.message);
    EXPECT_EQ(judgement.encoded, c.encoded);
  }
}

// For a whole answer the judgement also fills in what later requests need: the total length, the
// offset where this answer's bytes end, the validator and whether ranges work.
TEST(AnswerRules, AWholeAnswerTellsTheLengthWhereItsBytesEndAndWhetherRangesWork) {
  struct Case {
    const char* what;
    long status;
    ResponseHeaders headers;
    // The length announced for this answer's body, or -1 when there is none.
    std::int64_t announced;
    FileFacts file;
  };
  // In the part of bytes 0-999/5000 the two numbers differ: the file has 5000 bytes, but this
  // answer ends at 1000. The 206 itself proves that ranges work, without an Accept-Ranges field.
  // An encoded answer gives no length, end or validator and is not counted as serving ranges,
  // although its fields claim all of that.
  const std::vector<Case> cases = {
      {"the whole file, ranges served", 200, fields({"ETag: \"v1\"", "Accept-Ranges: bytes"}), 5000,
       {.length = 5000, .end = 5000, .validator = "\"v1\"", .servesRanges = true}},
      {"no length, no ranges", 200, fields({"Accept-Ranges: none"}), -1, {.length = -1, .end = -1}},
      {"the first part", 206, fields({"ETag: \"v1\"", "Content-Range: bytes 0-999/5000"}), 1000,
       {.length = 5000, .end = 1000, .validator = "\"v1\"", .servesRanges = true}},
      // The announced length counts encoded bytes; the validator names the encoded body.
      {"encoded", 200, fields({"ETag: \"v1\"", "Accept-Ranges: bytes", "Content-Encoding: gzip"}), 700,
       {.length = -1, .end = -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Judgement judgement = judgeAnswer(WHOLE, {.status = c.status, .headers = c.headers, .announced = c.announced});
    // The file's facts are compared for a whole answer alone, so another meaning ends the test
    // here.
    ASSERT_EQ(judgement.meaning, Meaning::whole);
    EXPECT_EQ(judgement.file.length, c.file.length);
    EXPECT_EQ(judgement.file.end, c.file.end);
    EXPECT_EQ(judgement.file.validator, c.file.validator);
    EXPECT_EQ(judgement.file.servesRanges, c.file.servesRanges);
  }
}

TEST(AnswerRules, TheValidatorIsAStrongETagElseADateWhenThereIsNoETagAtAll) {
  // A strong tag wins over the date and keeps its quotes.
  EXPECT_EQ(validatorOf(fields({"ETag: \"abc\"", "Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT"})), "\"abc\"");
  EXPECT_EQ(validatorOf(fields({"Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT"})), "Wed, 02 Dec 2026 10:00:00 GMT");
  // What common static servers send: the date must not stand in for the tag.
  EXPECT_EQ(validatorOf(fields({"ETag: W/\"5-abc\"", "Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT"})), "");
  // A weak tag promises equivalent content, not identical bytes, so it cannot vouch for joining
  // two pieces. An empty result means there is no validator.
  EXPECT_EQ(validatorOf(fields({"ETag: W/\"5-abc\""})), "");
  EXPECT_EQ(validatorOf(fields({})), "");
}

TEST(AnswerRules, WithoutAValidatorARangeMustCarryTheFieldsTheFileFirstHad) {
  // No validator is set, so the tag and date the file first came with, joined by a line feed, are
  // compared with those of the answer.
  const Asked asked{.ranged = true, .from = 1000, .fields = "W/\"v1\"\nWed, 02 Dec 2026 10:00:00 GMT", .length = 5000};
  // Offset, total and date fit the request in both answers, which leaves the tag to decide: v1
  // continues the file and v2 starts it over.
  const auto answer = [](const char* etag) {
    return Answer{.status = 206,
                  .headers = fields({etag, "Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT",
                                     "Content-Range: bytes 1000-4999/5000"})};
  };
  EXPECT_EQ(judgeAnswer(asked, answer("ETag: W/\"v1\"")).meaning, Meaning::range);
  EXPECT_EQ(judgeAnswer(asked, answer("ETag: W/\"v2\"")).meaning, Meaning::startOver);
}

}  // namespace
}  // namespace tavro
