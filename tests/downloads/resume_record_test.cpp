// Records of part files are read as claims someone else may have forged: only
// a record this user wrote (owner, mode 0600) with few enough ranges is
// continued, and short held spans between gaps are fetched again with them, so
// a record never costs more than a bounded number of requests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "downloads/resume_record.h"
#include "downloads/stream_download.h"
#include "support/acquire_failure.h"
#include "support/quick_retries.h"
#include "support/range_fixture.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t MiB = 1024 * 1024;
// The customary "nobody" user, standing for another local user.
constexpr uid_t NOBODY = 65534;

// `count` spans of `size` bytes, each `gap` bytes after the one before, from `from`.
std::vector<ByteSpan> spaced(int count, std::int64_t size, std::int64_t gap, std::int64_t from = 0) {
  std::vector<ByteSpan> spans;
  for (int i = 0; i < count; ++i) spans.push_back({from + i * (size + gap), from + i * (size + gap) + size});
  return spans;
}

TEST(ResumableSpans, ShortSpansBetweenGapsAreFetchedAgainAndTooManySpansAreNotKept) {
  struct Case {
    const char* what;
    std::vector<ByteSpan> held;
    std::int64_t length;
    std::optional<std::vector<ByteSpan>> kept;
  };
  const std::int64_t big = 4000 * MiB;
  const std::vector<Case> cases = {
      {"short spans at either end stay", {{0, 10}, {90, 100}}, 100, std::vector<ByteSpan>{{0, 10}, {90, 100}}},
      {"a short span between gaps goes", {{0, 10}, {40, 50}, {90, 100}}, 100, std::vector<ByteSpan>{{0, 10}, {90, 100}}},
      {"one byte short of 1 MiB goes", {{10, 10 + MiB - 1}}, 2 * MiB, std::vector<ByteSpan>{}},
      {"1 MiB stays", {{10, 10 + MiB}}, 2 * MiB, std::vector<ByteSpan>{{10, 10 + MiB}}},
      {"14,000 two-byte spans leave the first", spaced(14000, 2, 2), 100000, std::vector<ByteSpan>{{0, 2}}},
      {"1,024 spans of 1 MiB stay", spaced(1024, MiB, 1, 1), big, spaced(1024, MiB, 1, 1)},
      {"1,025 spans of 1 MiB are too many", spaced(1025, MiB, 1, 1), big, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resumableSpans(c.held, c.length), c.kept);
  }
}

class ResumeRecords : public ::testing::Test {
 protected:
  ResumeRecords() { fs::create_directories(work); }

  // A part file of `length` bytes (sparse) and a record of it with `spans`,
  // written as a record file is, bypassing the writer's own rules.
  void forge(const std::vector<ByteSpan>& spans, std::int64_t length) {
    {
      test::writeFile(work / PART, "");
      fs::resize_file(work / PART, static_cast<std::uintmax_t>(length));
    }
    nlohmann::json ranges = nlohmann::json::array();
    for (const ByteSpan& span : spans) ranges.push_back({span.from, span.to});
    test::writeFile(record(), nlohmann::json{{"url", URL}, {"name", "clip.mp4"}, {"part", PART},
                                             {"validator", "\"v1\""}, {"length", length}, {"ranges", ranges}}
                                  .dump());
    fs::permissions(record(), fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path record() const { return work / (PART + ".resume"); }
  std::optional<ClaimedPart> claim() { return claimResumable(workFolder().get(), URL, "b2b2b2b2"); }
  UniqueFd workFolder() const { return UniqueFd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

  static inline const std::string URL = "https://example.com/clip.mp4";
  static inline const std::string PART = "clip.mp4.a1a1a1a1.part";
  test::Sandbox sandbox;
  fs::path work = sandbox / "out" / ".tavro-parts";
};

TEST_F(ResumeRecords, ARecordOfThisUserIsClaimedWithItsShortSpansLeftToFetch) {
  forge({{0, 2 * MiB}, {2 * MiB + 10, 2 * MiB + 20}, {3 * MiB, 5 * MiB}}, 10 * MiB);
  const auto claimed = claim();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->record.state.onDisk, (std::vector<ByteSpan>{{0, 2 * MiB}, {3 * MiB, 5 * MiB}}));
  EXPECT_EQ(claimed->name, PART);
  EXPECT_FALSE(fs::exists(record())) << "the claim consumes the record";
}

TEST_F(ResumeRecords, ForgedRecordsAreIgnoredAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void()> forgery;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"another user's record",
       [this] {
         forge({{0, 100}}, 1000);
         ASSERT_EQ(::chown(record().c_str(), NOBODY, NOBODY), 0);
       },
       true},
      {"readable by others",
       [this] {
         forge({{0, 100}}, 1000);
         fs::permissions(record(), fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
       }},
      {"writable by the group",
       [this] {
         forge({{0, 100}}, 1000);
         fs::permissions(record(), fs::perms::group_write, fs::perm_options::add);
       }},
      {"14,000 ranges", [this] { forge(spaced(14000, 2, 2), 100000); }},
      {"1,025 ranges of 1 MiB", [this] { forge(spaced(1025, MiB, 1, 1), 4000 * MiB); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a file to another user.
    if (c.needsRoot && ::geteuid() != 0) continue;
    fs::remove_all(work);
    fs::create_directories(work);
    c.forgery();
    struct stat before {};
    ASSERT_EQ(::stat(record().c_str(), &before), 0);
    const std::string text = test::readFile(record());

    EXPECT_FALSE(claim());
    struct stat after {};
    ASSERT_EQ(::stat(record().c_str(), &after), 0) << "the record was taken";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(test::readFile(record()), text);
  }
}

TEST_F(ResumeRecords, APipeUnderARecordsNameIsPassedOverAtOnce) {
  ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0);
  auto claiming = std::async(std::launch::async, [&] { return claim().has_value(); });
  // Opening a pipe for reading waits for a writer: only a claim that never
  // waits is done this soon.
  ASSERT_EQ(claiming.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(claiming.get());
  EXPECT_EQ(fs::status(record()).type(), fs::file_type::fifo);
}

TEST_F(ResumeRecords, TheWriterKeepsTheSameRules) {
  const auto write = [&](const std::vector<ByteSpan>& spans, std::int64_t length) {
    fs::remove(record());
    return writeResumeRecord(workFolder().get(), {.url = URL, .name = "clip.mp4", .part = PART,
                                    .state = {.validator = "\"v1\"", .length = length, .onDisk = spans}});
  };
  // Short spans between gaps are left out of the record.
  ASSERT_TRUE(write(spaced(14000, 2, 2), 100000));
  EXPECT_EQ(nlohmann::json::parse(test::readFile(record()))["ranges"], nlohmann::json::parse("[[0,2]]"));
  struct stat info {};
  ASSERT_EQ(::stat(record().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // More ranges than a record may hold, or nothing held once the short ones
  // are left out: no record, so the next job starts over.
  EXPECT_FALSE(write(spaced(1025, MiB, 1, 1), 4000 * MiB));
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(write({{10, 20}}, 100));
  EXPECT_FALSE(fs::exists(record()));
}

// Through a whole download: a record that names many ranges of what a real
// earlier job left costs the next job one request.
TEST(ResumeRecordDownloads, AForgedRecordOfManyRangesCostsOneRequest) {
  test::Sandbox sandbox;
  const fs::path served = sandbox / "served";
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  test::writeFile(served, bytes);
  test::RangeFixture server(served, served);
  const fs::path out = sandbox / "out";
  fs::create_directories(out);

  struct Case {
    const char* what;
    int ranges;
    bool continued;  // the next job continues the part file (else it starts over)
  };
  for (const Case& c : {Case{"1,000 ranges", 1000, true}, Case{"14,000 ranges", 14000, false}}) {
    SCOPED_TRACE(c.what);
    const std::string url = server.url("/clip.mp4?dropfirst=100000&ranges=" + std::to_string(c.ranges));
    const auto first = std::make_shared<Job>("link", out);
    test::failureOf([&] { downloadWith(first, url, "web page", {.idle = 5s, .retryPauses = {}}); });
    const fs::path part = out / ".tavro-parts" / ("clip.mp4." + first->id + ".part");
    const fs::path record = part.string() + ".resume";
    ASSERT_TRUE(fs::exists(record));
    // Every other few bytes of the 100,000 the part file holds.
    auto json = nlohmann::json::parse(test::readFile(record));
    const std::int64_t step = 100000 / c.ranges;
    json["ranges"] = nlohmann::json::array();
    for (int i = 0; i < c.ranges; ++i) json["ranges"].push_back({i * step, i * step + step / 2});
    test::writeFile(record, json.dump());

    const test::FixtureStats before = server.stats();
    const fs::path file = downloadWith(std::make_shared<Job>("link", out), url, "web page", test::quickRetries());
    EXPECT_TRUE(test::readFile(file) == bytes) << "the file differs from the served one";
    const test::FixtureStats after = server.stats();
    EXPECT_EQ(after.requests - before.requests, 1);
    EXPECT_EQ(after.rangeRequests - before.rangeRequests, c.continued ? 1 : 0);
    EXPECT_EQ(fs::exists(part), !c.continued);
    EXPECT_EQ(fs::exists(record), !c.continued) << "a record not continued is left alone";
    fs::remove(file);
  }
}

}  // namespace
}  // namespace tavro
