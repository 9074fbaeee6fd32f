// Downloads against a server that drops, ignores or lies about ranges, changes
// its file, or refuses: the result is the whole file of one version, or the
// message for the last failure once the retries are spent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/unique_fd.h"
#include "downloads/ranged_transfer.h"
#include "downloads/stream_download.h"
#include "jobs/acquire_error.h"
#include "platform/volume_space.h"
#include "support/acquire_failure.h"
#include "support/quick_retries.h"
#include "support/range_fixture.h"
#include "support/sandbox.h"
#include "support/serving_helper.h"
#include "support/small_volume.h"
#include "support/sha256.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;
using test::readFile;

const std::string HTML_MEANS = "That link opened a web page, not a video file.";
constexpr std::size_t SMALL = 300000;
constexpr std::size_t LARGE = PARALLEL_FROM_BYTES + 8 * 1024 * 1024;

// Random bytes: a piece put at the wrong offset or taken from the other version shows.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = engine();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  return bytes;
}

// Two versions of a small and a large file, served by one fixture each.
class Resume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = new Shared;
    for (auto& [size, name, fixture] : {std::tuple{SMALL, "small", &shared->small}, std::tuple{LARGE, "large", &shared->large}}) {
      const fs::path v1 = shared->files / (std::string(name) + "-v1");
      const fs::path v2 = shared->files / (std::string(name) + "-v2");
      test::writeFile(v1, randomBytes(size, 1));
      test::writeFile(v2, randomBytes(size, 2));
      *fixture = std::make_unique<test::RangeFixture>(v1, v2);
    }
    // The small file again, then a longer one.
    test::writeFile(shared->files / "resized-v2", randomBytes(SMALL + 1000, 2));
    shared->resized = std::make_unique<test::RangeFixture>(shared->files / "small-v1", shared->files / "resized-v2");
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  Resume() { fs::create_directories(out); }
  JobPtr newJob() { return std::make_shared<Job>("link", out); }
  static std::string version(std::size_t size, int v) {
    return readFile(shared->files / ((size == SMALL ? "small-v" : "large-v") + std::to_string(v)));
  }
  static const test::RangeFixture& server(std::size_t size) { return size == SMALL ? *shared->small : *shared->large; }
  fs::path partOf(const JobPtr& job, const std::string& name) const {
    return out / ".tavro-parts" / (name + "." + job->id + ".part");
  }

  struct Shared {
    test::Sandbox sandbox;
    fs::path files = sandbox / "served";
    std::unique_ptr<test::RangeFixture> small;
    std::unique_ptr<test::RangeFixture> large;
    std::unique_ptr<test::RangeFixture> resized;
    Shared() { fs::create_directories(files); }
  };
  static inline Shared* shared = nullptr;

  test::Sandbox sandbox;
  fs::path out = sandbox / "out";
};

struct Behaviour {
  const char* query;
  std::size_t size;
  int version;          // the file the download must give, 0 when it must fail
  std::string message;  // the failure's message, or its beginning when it ends with ": "
};

TEST_F(Resume, EveryServerBehaviourGivesOneWholeVersionOrThePartsMessage) {
  const std::vector<Behaviour> behaviours = {
      {"", SMALL, 1, ""},
      {"dropfirst=100000", SMALL, 1, ""},
      {"drop=70000", SMALL, 1, ""},  // five answers: the retries continue while data comes
      {"dropfirst=100000&lastmodified", SMALL, 1, ""},
      {"dropfirst=100000&ignoreranges", SMALL, 1, ""},
      {"dropfirst=100000&badrange", SMALL, 1, ""},
      {"dropfirst=100000&novalidator", SMALL, 1, ""},  // nothing to check a range against: from zero
      {"changeafter=100000", SMALL, 2, ""},
      {"changeafter=100000&lastmodified", SMALL, 2, ""},
      {"dropfirst=100000&once=416", SMALL, 1, ""},
      {"once=429", SMALL, 1, ""},
      {"once=503", SMALL, 1, ""},
      {"once=500", SMALL, 1, ""},
      {"status=503", SMALL, 0, "The server said 503."},
      {"status=429", SMALL, 0, "The server said 429."},
      {"status=404", SMALL, 0, "That file isn't there any more (404)."},
      {"status=403", SMALL, 0, "That link isn't public, or it has expired (403)."},
      {"status=410", SMALL, 0, "The server said 410."},
      {"drop=1000&novalidator", SMALL, 0, "The download stopped: "},
      {"", LARGE, 1, ""},
      {"drop=9000000", LARGE, 1, ""},
      {"badrange", LARGE, 1, ""},       // ranges that lie: one connection from scratch
      {"ignoreranges", LARGE, 1, ""},
      {"changeafter=5000000", LARGE, 2, ""},
      {"busy=429", LARGE, 1, ""},       // extra connections refused: the working one carries on
      {"busy=403", LARGE, 1, ""},
      {"busy=503", LARGE, 1, ""},
      {"noranges", LARGE, 1, ""},
  };
  for (const auto& b : behaviours) {
    SCOPED_TRACE(std::string("query: ") + b.query + (b.size == LARGE ? " (large)" : ""));
    const std::string url = server(b.size).url("/clip.mp4?" + std::string(b.query));
    const JobPtr job = newJob();
    if (b.version != 0) {
      fs::path file;
      ASSERT_NO_THROW(file = downloadWith(job, url, HTML_MEANS, test::quickRetries()));
      EXPECT_TRUE(readFile(file) == version(b.size, b.version)) << "the file differs from version " << b.version;
      fs::remove(file);
    } else {
      const std::string message = failureOf([&] { downloadWith(job, url, HTML_MEANS, test::quickRetries()); });
      if (b.message.ends_with(": "))
        EXPECT_TRUE(message.starts_with(b.message)) << message;
      else
        EXPECT_EQ(message, b.message);
    }
  }
}

// The SHA-256 of each served version (the bytes come from fixed seeds).
const std::string SMALL_V1 = "215a1eb0ea97ce8cbf63b1fc4dfb01ea76f83dc2f3ca8ae2cbaa64cc5ad8cfa8";
const std::string SMALL_V2 = "242a71e24d4f8a955c6e269b5058a92ccfa7b160493a2caf47ea6acd1499932d";
const std::string LARGE_V1 = "e934323e392edaefef7a62791e0e581e80733115ab10decd29047c33eec1edc2";

TEST_F(Resume, EveryAnswerGivesExactlyTheFileAskedForOrItsMessage) {
  struct Row {
    const char* what;
    const char* query;
    std::size_t size;
    std::string sha256;   // of the file the job must end "done" with
    std::string message;  // else the job's exact failure
    bool earlierJob = false;  // a job without retries on the same address stops short first
  };
  const std::vector<Row> rows = {
      {"206 to a plain GET: the rest as ranges", "partial=100000", SMALL, SMALL_V1, ""},
      {"206 to a plain GET of a large file", "partial=1000000", LARGE, LARGE_V1, ""},
      {"206 to a plain GET without a validator", "partial=100000&novalidator", SMALL, SMALL_V1, ""},
      {"206 to a plain GET from another offset", "partial=100000&badrange", SMALL, "", "The server said 206."},
      {"300 without Location, a web page typed as video", "answer=300", SMALL, "", "The server said 300."},
      {"204", "answer=204", SMALL, "", "The server said 204."},
      {"an unlisted success", "answer=203", SMALL, "", "The server said 203."},
      {"a redirect to nowhere", "answer=302&location=", SMALL, "", "The server said 302."},
      {"a redirect to another scheme", "answer=302&location=ftp://127.0.0.1/clip.mp4", SMALL, "",
       "The server said 302."},
      {"gzip-encoded whole", "gzip", SMALL, SMALL_V1, ""},
      {"gzip-encoded whole, large", "gzip", LARGE, LARGE_V1, ""},
      {"gzip-encoded whole that breaks", "gzip&dropfirst=100000", SMALL, SMALL_V1, ""},
      {"gzip-encoded ranges after a break", "gzipranges&dropfirst=100000", SMALL, SMALL_V1, ""},
      {"gzip-encoded ranges of a large file", "gzipranges", LARGE, LARGE_V1, ""},
      {"a weak ETag and a date that stays while the file changes", "changeafter=100000&weaketag", SMALL,
       SMALL_V2, ""},
      {"the same, between jobs", "changeafter=100000&weaketag", SMALL, SMALL_V2, "", true},
      {"206 to a plain GET, then a weak ETag that changed", "partial=100000&changeafter=200000&weaketag", SMALL,
       SMALL_V2, ""},
      {"a one-use signed address", "oneuse", LARGE, LARGE_V1, ""},
      // The added ranges start before the address expires; the connections
      // that finish first try to take half of the slow first one after it has.
      {"a 2-second signed address", "expires=2000&rate=4000000&firstrate=2000000", LARGE, LARGE_V1, ""},
      {"a one-use address whose only answer breaks", "dropfirst=100000&oneuse", SMALL, "",
       "That link isn't public, or it has expired (403)."},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    const std::string url = server(row.size).url("/clip.mp4?" + std::string(row.query) + "&row=" + std::to_string(i));
    if (row.earlierJob) failureOf([&] { downloadWith(newJob(), url, HTML_MEANS, {.idle = 5s, .retryPauses = {}}); });
    const JobPtr job = newJob();
    fs::path file;
    const std::string failure = failureOf([&] { file = downloadWith(job, url, HTML_MEANS, test::quickRetries()); });
    if (row.sha256.empty()) {
      EXPECT_EQ(failure, row.message);
    } else if (file.empty()) {
      ADD_FAILURE() << "failed: " << failure;
    } else {
      EXPECT_EQ(test::sha256Of(file), row.sha256);
      fs::remove(file);
    }
  }
}

TEST_F(Resume, LargeFilesUseSeveralConnectionsAndRefusalsAreNotRetried) {
  const test::FixtureStats before = server(LARGE).stats();
  // At a network's pace: unthrottled on loopback, the first connection can
  // write past where the added ones would start before they are even asked.
  const fs::path file =
      downloadWith(newJob(), server(LARGE).url("/clip.mp4?several&rate=20000000"), HTML_MEANS, test::quickRetries());
  EXPECT_TRUE(readFile(file) == version(LARGE, 1));
  const test::FixtureStats after = server(LARGE).stats();
  EXPECT_GE(after.rangeRequests - before.rangeRequests, PARALLEL_CONNECTIONS - 1);
  EXPECT_GT(after.mostAnswersAtOnce, 1);

  // Small files stay on one connection; a refusal is final at once.
  const test::FixtureStats small = server(SMALL).stats();
  downloadWith(newJob(), server(SMALL).url("/clip.mp4?one"), HTML_MEANS, test::quickRetries());
  failureOf([&] { downloadWith(newJob(), server(SMALL).url("/clip.mp4?status=404&counted"), HTML_MEANS, test::quickRetries()); });
  EXPECT_EQ(server(SMALL).stats().requests - small.requests, 2);
}

TEST_F(Resume, ConnectionsGrowWhereEachIsThrottledAndStayAtAHostsCap) {
  const fs::path v1 = shared->files / "large-v1";
  {
    // Each connection held to 3 MB/s: more connections bring more.
    const test::RangeFixture throttled(v1, v1);
    const fs::path file =
        downloadWith(newJob(), throttled.url("/clip.mp4?rate=3000000"), HTML_MEANS, test::quickRetries());
    EXPECT_EQ(test::sha256Of(file), LARGE_V1);
    EXPECT_GT(throttled.stats().mostAnswersAtOnce, PARALLEL_CONNECTIONS);
    fs::remove(file);
  }
  // A server that refuses a 3rd connection with 503: the job ends done with
  // two, having been refused no more than the 3rd and 4th of its first
  // shares, and the next job to that server asks for no more than two. The
  // refusals may come before the accepted share's answer does: the requests
  // still waiting for theirs are neither ended nor counted as working.
  for (const char* query : {"cap=2&rate=40000000", "cap=2&rate=40000000&holdanswers=300"}) {
    SCOPED_TRACE(query);
    const test::RangeFixture capped(v1, v1);
    HostConnections hosts;
    DownloadOptions options = test::quickRetries();
    options.hosts = &hosts;
    const std::string url = capped.url("/clip.mp4?" + std::string(query));
    const fs::path first = downloadWith(newJob(), url, HTML_MEANS, options);
    EXPECT_EQ(test::sha256Of(first), LARGE_V1);
    const test::FixtureStats afterFirst = capped.stats();
    EXPECT_GE(afterFirst.refusedByCap, 1);
    EXPECT_LE(afterFirst.refusedByCap, PARALLEL_CONNECTIONS - 2);
    EXPECT_EQ(afterFirst.mostAnswersAtOnce, 2);
    EXPECT_EQ(hosts.startFor(HostConnections::originOf(url)).ceiling, 2);

    const fs::path second = downloadWith(newJob(), url, HTML_MEANS, options);
    EXPECT_EQ(test::sha256Of(second), LARGE_V1);
    EXPECT_EQ(capped.stats().refusedByCap, afterFirst.refusedByCap) << "the second job asked for a 3rd connection";
    EXPECT_GT(capped.stats().rangeRequests, afterFirst.rangeRequests) << "the second job ran on one connection";
    fs::remove(first);
    fs::remove(second);
  }
}

TEST_F(Resume, AnAddedRequestThatFailsOtherwiseThanByARefusalLeavesTheHostUncapped) {
  // Every request after the first gets 500: the first carries the file alone,
  // and the server is not taken for one that limits connections.
  HostConnections hosts;
  DownloadOptions options = test::quickRetries();
  options.hosts = &hosts;
  const std::string url = server(LARGE).url("/clip.mp4?failafter=500&rate=40000000");
  const fs::path file = downloadWith(newJob(), url, HTML_MEANS, options);
  EXPECT_TRUE(readFile(file) == version(LARGE, 1));
  EXPECT_EQ(hosts.startFor(HostConnections::originOf(url)).ceiling, MAX_CONNECTIONS);
}

TEST_F(Resume, TwoDownloadsRunningTogetherHoldNoMoreThanTheMostInAll) {
  // Each connection held to 4 MB/s, so that the first grows to the most
  // before the second begins; a file large enough for 16 shares of growth.
  // The second begins while the first holds them all: its first request
  // waits until the first gives some back.
  constexpr std::size_t BIG = 128 * 1024 * 1024;
  const fs::path served = shared->files / "big";
  test::writeFile(served, randomBytes(BIG, 3));
  const std::string expected = test::sha256Of(served);
  const test::RangeFixture throttled(served, served);
  HostConnections hosts;
  DownloadOptions options = test::quickRetries();
  options.hosts = &hosts;
  // One address for both: the fixture counts the answers of an address at once.
  const std::string url = throttled.url("/clip.mp4?rate=4000000");
  const fs::path otherOut = sandbox / "other";
  fs::create_directories(otherOut);
  auto first = std::async(std::launch::async, [&] { return downloadWith(newJob(), url, HTML_MEANS, options); });
  ASSERT_TRUE(test::waitFor([&] { return throttled.stats().mostAnswersAtOnce >= MAX_CONNECTIONS; }, 60s));
  const fs::path second = downloadWith(std::make_shared<Job>("link", otherOut), url, HTML_MEANS, options);
  EXPECT_EQ(test::sha256Of(first.get()), expected);
  EXPECT_EQ(test::sha256Of(second), expected);
  // Counted where they are opened: the server sees a closed connection end
  // only at its next piece, after a replacement may have begun.
  EXPECT_EQ(hosts.mostHeld(), MAX_CONNECTIONS) << "more than the most at once in all";
}

TEST_F(Resume, ARangeThatStallsNearTheEndIsRacedOnAFreeConnection) {
  // Neither the idle time nor the slow window ends the stall within the test:
  // only a race does.
  DownloadOptions options = test::quickRetries(60s);
  options.slowWindow = 60s;
  // At a network's pace, so that the file is fetched over several connections.
  const fs::path file = downloadWith(
      newJob(), server(LARGE).url("/clip.mp4?rate=20000000&stallat=" + std::to_string(LARGE - 300000)), HTML_MEANS,
      options);
  EXPECT_EQ(test::sha256Of(file), LARGE_V1);
}

TEST_F(Resume, AServerThatStillCountsAClosedConnectionIsAskedAgainAfterAPause) {
  // The added connections are refused, so the first carries on alone until it
  // breaks; its answer still counts for 300 ms after it ends, so the request
  // for the rest is refused too, with nobody left to carry on.
  const DownloadOptions pauses{.idle = 5s, .retryPauses = {100ms, 100ms, 100ms, 100ms, 100ms}};
  const fs::path file =
      downloadWith(newJob(), server(LARGE).url("/clip.mp4?dropfirst=20000000&busy=403&linger=300"), HTML_MEANS, pauses);
  EXPECT_TRUE(readFile(file) == version(LARGE, 1));

  // A link refused from its first answer still fails at once.
  EXPECT_EQ(failureOf([&] { downloadWith(newJob(), server(LARGE).url("/clip.mp4?status=403&linger=150"), HTML_MEANS, pauses); }),
            "That link isn't public, or it has expired (403).");
}

TEST_F(Resume, ARetryAfterSetsThePauseAndACancelStillEndsIt) {
  // The retries' own pauses are 10 ms: only the server's 2 s can hold the second request back.
  const auto before = std::chrono::steady_clock::now();
  const fs::path file =
      downloadWith(newJob(), server(SMALL).url("/clip.mp4?retryafter=2"), HTML_MEANS, test::quickRetries());
  EXPECT_GE(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_TRUE(readFile(file) == version(SMALL, 1));

  const JobPtr job = newJob();
  const long asked = server(SMALL).stats().requests;
  auto running = std::async(std::launch::async, [&] {
    return failureOf([&] {
      downloadWith(job, server(SMALL).url("/clip.mp4?retryafter=300&cancel"), HTML_MEANS, test::quickRetries());
    });
  });
  ASSERT_TRUE(test::waitFor([&] { return server(SMALL).stats().requests > asked; }));
  std::this_thread::sleep_for(300ms);  // the 429 has come by now: the pause runs
  locked([&] {
    job->cancelled = true;
    if (job->task) job->task->cancel();
  });
  // Far below the asked pause: only the cancel can end it this soon.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(running.get(), "Cancelled");
}

TEST_F(Resume, AServerThatNeverAnswersTheFirstRequestFailsTheJobAtOnce) {
  DownloadOptions options = test::quickRetries();
  options.answerWait = 1s;
  const long before = server(SMALL).stats().requests;
  EXPECT_EQ(failureOf([&] { downloadWith(newJob(), server(SMALL).url("/clip.mp4?silent"), HTML_MEANS, options); }),
            "The server didn't answer.");
  EXPECT_EQ(server(SMALL).stats().requests - before, 1) << "asked again";
}

TEST_F(Resume, ATrickleIsABreakAndOnlyARetryAtAUsablePaceEarnsThePausesBack) {
  DownloadOptions options = test::quickRetries();
  options.retryPauses = {10ms, 10ms};
  options.slowWindow = 1s;
  // Every answer trickles 2 bytes a second: each retry gets a little further,
  // never at a usable pace, so the two retries are all the job gets.
  EXPECT_EQ(failureOf([&] { downloadWith(newJob(), server(SMALL).url("/clip.mp4?trickle=2"), HTML_MEANS, options); }),
            "The download stopped: the server sent less than 1 KB a second.");
  // Only the first answer is slow: the retry takes the rest.
  const fs::path file = downloadWith(newJob(), server(SMALL).url("/clip.mp4?tricklefirst=500"), HTML_MEANS, options);
  EXPECT_TRUE(readFile(file) == version(SMALL, 1));
}

TEST_F(Resume, AFailureKeepsThePartFileWithTheBytesThatArrived) {
  const JobPtr job = newJob();
  // The first answer breaks off after 5000 bytes, every retry is refused: the
  // last failure is the message once the two retries are spent.
  const std::string message =
      failureOf([&] { downloadWith(job, server(SMALL).url("/clip.mp4?dropfirst=5000&failafter=503"), HTML_MEANS,
                                   {.idle = 5s, .retryPauses = {10ms, 10ms}}); });
  EXPECT_EQ(message, "The server said 503.");
  const fs::path part = partOf(job, "clip.mp4");
  ASSERT_TRUE(fs::exists(part));
  EXPECT_TRUE(readFile(part) == version(SMALL, 1).substr(0, 5000));
  EXPECT_FALSE(fs::exists(out / "clip.mp4"));
}

TEST_F(Resume, AStaleLinkAtThePartFilesPlaceIsNeverFollowed) {
  const JobPtr job = newJob();
  fs::create_directories(out / ".tavro-parts");
  const fs::path target = sandbox / "elsewhere";
  test::writeFile(target, "keep me");
  fs::create_symlink(target, partOf(job, "clip.mp4"));
  EXPECT_EQ(failureOf([&] { downloadWith(job, server(SMALL).url("/clip.mp4"), HTML_MEANS, test::quickRetries()); }),
            "Can't write to " + out.string() + ".");
  EXPECT_EQ(readFile(target), "keep me");
}

// Cancels once `reached` holds and expects "Cancelled" and the part file kept.
void cancelWhen(const JobPtr& job, const std::function<bool()>& reached, const std::function<void()>& run,
                const fs::path& part) {
  auto running = std::async(std::launch::async, [&] { return failureOf(run); });
  ASSERT_TRUE(test::waitFor(reached));
  locked([&] {
    job->cancelled = true;
    if (job->task) job->task->cancel();
  });
  // Far below the pauses and timeouts in play: only the cancel can end it this soon.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(running.get(), "Cancelled");
  EXPECT_TRUE(fs::exists(part));
}

std::uintmax_t sizeOrZero(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

TEST_F(Resume, CancelEndsATransferAPauseAndARestart) {
  const DownloadOptions slow{.idle = 60s, .retryPauses = {1h, 1h}};
  {
    SCOPED_TRACE("during a transfer");
    const JobPtr job = newJob();
    const std::string url = server(LARGE).url("/clip.mp4?dropfirst=0&stallafter=3000000&transfer");
    const fs::path part = partOf(job, "clip.mp4");
    cancelWhen(job, [&] { return sizeOrZero(part) >= 3000000; },
               [&] { downloadWith(job, url, HTML_MEANS, {.idle = 60s, .retryPauses = {0ms}}); }, part);
  }
  {
    SCOPED_TRACE("during a pause");
    const JobPtr job = newJob();
    const std::string url = server(SMALL).url("/clip.mp4?dropfirst=5000&pause");
    const fs::path part = partOf(job, "clip.mp4");
    cancelWhen(job, [&] { return sizeOrZero(part) == 5000; },
               [&] { downloadWith(job, url, HTML_MEANS, slow); }, part);
  }
  {
    SCOPED_TRACE("during a restart from zero");
    const JobPtr job = newJob();
    // v1 breaks off, the range answer is the new version, the new version stalls.
    const std::string url = server(SMALL).url("/clip.mp4?changeafter=100000&stallafter=7000&restart");
    const fs::path part = partOf(job, "clip.mp4");
    cancelWhen(job, [&] { return sizeOrZero(part) == 7000; },
               [&] { downloadWith(job, url, HTML_MEANS, {.idle = 60s, .retryPauses = {10ms, 1h}}); }, part);
    EXPECT_TRUE(readFile(part) == version(SMALL, 2).substr(0, 7000));
  }
  {
    SCOPED_TRACE("before the transfer starts");
    const JobPtr job = newJob();
    locked([&] { job->cancelled = true; });
    EXPECT_EQ(failureOf([&] { downloadWith(job, server(SMALL).url("/clip.mp4?early"), HTML_MEANS, slow); }),
              "Cancelled");
  }
}

TEST_F(Resume, ThePercentDuringAPauseIsTheBytesOnDisk) {
  const JobPtr job = newJob();
  const fs::path part = partOf(job, "clip.mp4");
  // Half the file, then a break and a long pause. The last bytes before the
  // break may come within 250 ms of the publication before them: the pause
  // must show them.
  cancelWhen(job,
             [&] { return sizeOrZero(part) == SMALL / 2 && locked([&] { return job->percent; }) == 50.0; },
             [&] {
               downloadWith(job, server(SMALL).url("/clip.mp4?dropfirst=150000&percent"), HTML_MEANS,
                            {.idle = 60s, .retryPauses = {1h}});
             },
             part);
}

// Across jobs: a part file left by a job that stopped short is continued by
// the next job on the same address into the same folder.

const DownloadOptions NO_RETRIES{.idle = 5s, .retryPauses = {}};

fs::path recordOf(const fs::path& part) { return part.string() + ".resume"; }

// The bytes the record beside `part` says are on disk, each range checked
// against the file it came from.
std::int64_t recordedBytes(const fs::path& part, const std::string& served) {
  const auto record = nlohmann::json::parse(readFile(recordOf(part)));
  const std::string held = readFile(part);
  std::int64_t total = 0;
  for (const auto& range : record["ranges"]) {
    const std::int64_t from = range[0];
    const std::int64_t to = range[1];
    EXPECT_TRUE(held.substr(from, to - from) == served.substr(from, to - from)) << "range " << from << "-" << to;
    total += to - from;
  }
  return total;
}

TEST_F(Resume, ALaterJobContinuesThePartFileAFailedOrCancelledJobLeft) {
  struct Case {
    const char* what;
    const char* query;
    std::size_t size;
    bool cancel;  // cancelled once the part file holds `held` bytes, else failed without retries
    std::int64_t held;
  };
  const std::vector<Case> cases = {
      {"small, failed", "dropfirst=100000&failed", SMALL, false, 100000},
      {"small, cancelled", "stallfirst=70000&cancelled", SMALL, true, 70000},
      // Every answer breaks off after 8 MB: several ranges of several connections on disk.
      {"large, failed", "drop=8000000&parallel", LARGE, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = server(c.size).url("/clip.mp4?" + std::string(c.query));
    const JobPtr first = newJob();
    const fs::path part = partOf(first, "clip.mp4");
    if (c.cancel)
      cancelWhen(first, [&] { return sizeOrZero(part) == static_cast<std::uintmax_t>(c.held); },
                 [&] { downloadWith(first, url, HTML_MEANS, {.idle = 60s, .retryPauses = {1h}}); }, part);
    else
      EXPECT_TRUE(failureOf([&] { downloadWith(first, url, HTML_MEANS, NO_RETRIES); }).starts_with("The download stopped: "));
    ASSERT_TRUE(fs::exists(recordOf(part)));
    const std::int64_t held = recordedBytes(part, version(c.size, 1));
    if (c.held != 0) {
      EXPECT_EQ(held, c.held);
    }

    const test::FixtureStats before = server(c.size).stats();
    const JobPtr second = newJob();
    fs::path file;
    ASSERT_NO_THROW(file = downloadWith(second, url, HTML_MEANS, test::quickRetries()));
    EXPECT_EQ(file, out / "clip.mp4");
    EXPECT_TRUE(readFile(file) == version(c.size, 1)) << "the continued file differs";
    const std::int64_t sent = server(c.size).stats().bodyBytesSent - before.bodyBytesSent;
    if (c.size == SMALL) {
      EXPECT_EQ(sent, static_cast<std::int64_t>(c.size) - held);
    } else {
      // Every answer stops at 8 MB, so a connection whose range another took
      // half of, or that finds its half already written, is sent at most that
      // much more than it keeps.
      EXPECT_GE(held, 8000000);
      EXPECT_LT(sent, static_cast<std::int64_t>(c.size));
      EXPECT_LE(sent, static_cast<std::int64_t>(c.size) - held + PARALLEL_CONNECTIONS * 8000000);
    }
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(recordOf(part)));
    EXPECT_TRUE(fs::is_empty(out / ".tavro-parts")) << "only the continued files were there";
    fs::remove(file);
  }
}

TEST_F(Resume, APartFileThatNoLongerFitsIsNotContinuedAndTheNextJobStartsOver) {
  enum class Earlier { kept, removed, gone };
  struct Case {
    const char* what;
    const char* query;
    const test::RangeFixture* fixture;
    std::string expected;  // the file the second job must give
    std::function<void(const fs::path& part)> spoil;
    Earlier part;     // kept as it was when never claimed, removed when claimed and let go
    bool recordLeft;  // not claimed: a record that cannot be read, or of another address
    std::string secondQuery = "";  // added to the second job's address
  };
  const auto nothing = [](const fs::path&) {};
  const fs::path elsewhere = sandbox / "elsewhere";
  const std::string v1 = version(SMALL, 1);
  const std::vector<Case> cases = {
      {"the validator changed", "changeafter=100000&validator", shared->small.get(), version(SMALL, 2), nothing,
       Earlier::removed, false},
      {"the length changed", "changeafter=100000&samevalidator&length", shared->resized.get(),
       readFile(shared->files / "resized-v2"), nothing, Earlier::removed, false},
      {"the server now answers ranges with the whole file", "dropfirst=100000&ignoreranges&whole", shared->small.get(),
       v1, nothing, Earlier::removed, false},
      {"the server's range answer starts elsewhere", "dropfirst=100000&badrange&elsewhere", shared->small.get(), v1,
       nothing, Earlier::removed, false},
      {"the part file is gone", "dropfirst=100000&gone", shared->small.get(), v1,
       [](const fs::path& part) { fs::remove(part); }, Earlier::gone, false},
      {"a link took the part file's place", "dropfirst=100000&link", shared->small.get(), v1,
       [&](const fs::path& part) {
         fs::rename(part, elsewhere);
         fs::create_symlink(elsewhere, part);
       },
       Earlier::gone, false},
      {"the record is not JSON", "dropfirst=100000&garbled", shared->small.get(), v1,
       [](const fs::path& part) { test::writeFile(recordOf(part), "{\"url\": "); }, Earlier::kept, true},
      {"the record's ranges pass the length", "dropfirst=100000&beyond", shared->small.get(), v1,
       [](const fs::path& part) {
         auto record = nlohmann::json::parse(readFile(recordOf(part)));
         record["ranges"] = {{0, SMALL + 5}};
         test::writeFile(recordOf(part), record.dump());
       },
       Earlier::kept, true},
      {"another address", "dropfirst=100000&other", shared->small.get(), v1, nothing, Earlier::kept, true, "&more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = c.fixture->url("/clip.mp4?" + std::string(c.query));
    const JobPtr first = newJob();
    failureOf([&] { downloadWith(first, url, HTML_MEANS, NO_RETRIES); });
    const fs::path part = partOf(first, "clip.mp4");
    ASSERT_TRUE(fs::exists(recordOf(part)));
    c.spoil(part);

    const JobPtr second = newJob();
    fs::path file;
    ASSERT_NO_THROW(file = downloadWith(second, url + c.secondQuery, HTML_MEANS, test::quickRetries()));
    EXPECT_EQ(file, out / "clip.mp4");
    EXPECT_TRUE(readFile(file) == c.expected) << "the file is not the whole served one";
    if (c.part == Earlier::kept) {
      EXPECT_TRUE(readFile(part) == v1.substr(0, 100000)) << "the earlier part file changed";
    }
    if (c.part == Earlier::removed) {
      // Its bytes are of another version of the file: nobody can use them.
      EXPECT_TRUE(fs::is_empty(out / ".tavro-parts")) << "the part file let go of stayed";
    }
    if (fs::is_symlink(part)) {
      EXPECT_TRUE(readFile(elsewhere) == v1.substr(0, 100000)) << "written through the link";
    }
    EXPECT_EQ(fs::exists(recordOf(part)), c.recordLeft);
    fs::remove(file);
  }
}

// Fills the volume at `folder` with the file `filler` until `free` bytes are left.
void leaveFree(const fs::path& folder, const fs::path& filler, std::uint64_t free) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto space = volumeSpace(fd.get());
  ASSERT_TRUE(space);
  const std::uint64_t used = fs::exists(filler) ? fs::file_size(filler) : 0;
  ASSERT_GE(space->free + used, free);
  test::writeFile(filler, std::string(space->free + used - free, 'f'));
}

TEST_F(Resume, ThePartFilesBytesCountAsPlacedWhenTheRestMustFit) {
  const fs::path small = sandbox / "small";
  test::SmallVolume volume(small, 1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  const std::string url = server(SMALL).url("/clip.mp4?dropfirst=100000&fits");
  const auto first = std::make_shared<Job>("link", small);
  failureOf([&] { downloadWith(first, url, HTML_MEANS, NO_RETRIES); });
  ASSERT_TRUE(fs::exists(recordOf(small / ".tavro-parts" / ("clip.mp4." + first->id + ".part"))));

  // 200 kB are missing: with 150 kB free the job fails at once and the part
  // file stays, with its record, for a later try.
  leaveFree(small, small / "filler", 150000);
  const auto refused = std::make_shared<Job>("link", small);
  const std::string message = failureOf([&] { downloadWith(refused, url, HTML_MEANS, test::quickRetries()); });
  EXPECT_TRUE(message.starts_with("There isn't room for clip.mp4 (200.0 kB) in " + small.string() + ": 1") &&
              message.ends_with(" kB free."))
      << message;
  const fs::path kept = small / ".tavro-parts" / ("clip.mp4." + refused->id + ".part");
  EXPECT_TRUE(readFile(kept) == version(SMALL, 1).substr(0, 100000));
  EXPECT_TRUE(fs::exists(recordOf(kept)));

  // With 250 kB free the rest fits, though the whole 300 kB would not.
  leaveFree(small, small / "filler", 250000);
  fs::path file;
  ASSERT_NO_THROW(file = downloadWith(std::make_shared<Job>("link", small), url, HTML_MEANS, test::quickRetries()));
  EXPECT_EQ(file, small / "clip.mp4");
  EXPECT_TRUE(readFile(file) == version(SMALL, 1)) << "the continued file differs";
  EXPECT_TRUE(fs::is_empty(small / ".tavro-parts"));
}

TEST_F(Resume, AFullDiskTakesThePartFileWhoseRecordCannotBeWritten) {
  const fs::path small = sandbox / "small";
  test::SmallVolume volume(small, 1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  const auto job = std::make_shared<Job>("link", small);
  const fs::path part = small / ".tavro-parts" / ("clip.mp4." + job->id + ".part");
  auto running = std::async(std::launch::async, [&] {
    return failureOf([&] {
      downloadWith(job, server(SMALL).url("/clip.mp4?rate=200000&full"), HTML_MEANS, test::quickRetries());
    });
  });
  ASSERT_TRUE(test::waitFor([&] {
    std::error_code error;
    const auto size = fs::file_size(part, error);
    return !error && size >= 50000;
  }, 10s));
  // Something else takes the rest of the volume, the last page included.
  leaveFree(small, small / "filler", 0);
  EXPECT_EQ(running.get(),
            "Writing the file failed: " + std::string(std::strerror(ENOSPC)) + ". clip.mp4 needs 300.0 kB.");
  EXPECT_TRUE(fs::is_empty(small / ".tavro-parts"));
}

TEST_F(Resume, OnlyAFileOfKnownVersionAndLengthServedWithRangesGetsARecord) {
  for (const char* query : {"dropfirst=100000&novalidator&unmarked", "dropfirst=100000&noranges&unmarked",
                            "dropfirst=100000&gzip&unmarked", "dropfirst=100000&weaketag&unmarked"}) {
    SCOPED_TRACE(query);
    const JobPtr job = newJob();
    failureOf([&] { downloadWith(job, server(SMALL).url("/clip.mp4?" + std::string(query)), HTML_MEANS, NO_RETRIES); });
    EXPECT_TRUE(fs::exists(partOf(job, "clip.mp4")));
    EXPECT_FALSE(fs::exists(recordOf(partOf(job, "clip.mp4"))));
  }
}

TEST_F(Resume, AFinishedPartFileOfAnotherLengthThanAnnouncedIsNotDone) {
  const std::string url = server(SMALL).url("/clip.mp4?dropfirst=100000&longer");
  const JobPtr first = newJob();
  failureOf([&] { downloadWith(first, url, HTML_MEANS, NO_RETRIES); });
  const fs::path part = partOf(first, "clip.mp4");
  ASSERT_TRUE(fs::exists(recordOf(part)));
  // Bytes past the file's end, from no answer of the server.
  {
    std::ofstream grow(part, std::ios::binary | std::ios::app);
    grow << std::string(SMALL + 10 - fs::file_size(part), 'x');
  }
  EXPECT_EQ(failureOf([&] { downloadWith(newJob(), url, HTML_MEANS, test::quickRetries()); }),
            "The download stopped: the file on disk has 300010 bytes, not the 300000 the server announced.");
  EXPECT_FALSE(fs::exists(out / "clip.mp4"));
}

TEST_F(Resume, AContinuedJobThatStopsShortAgainLeavesARecordOfAllItHolds) {
  const std::string url = server(SMALL).url("/clip.mp4?drop=40000&again");
  for (int stopped = 1; stopped <= 2; ++stopped) {
    SCOPED_TRACE("job " + std::to_string(stopped));
    const JobPtr job = newJob();
    failureOf([&] { downloadWith(job, url, HTML_MEANS, NO_RETRIES); });
    ASSERT_TRUE(fs::exists(recordOf(partOf(job, "clip.mp4"))));
    EXPECT_EQ(recordedBytes(partOf(job, "clip.mp4"), version(SMALL, 1)), stopped * 40000);
  }
  const test::FixtureStats before = server(SMALL).stats();
  const fs::path file = downloadWith(newJob(), url, HTML_MEANS, test::quickRetries());
  EXPECT_TRUE(readFile(file) == version(SMALL, 1));
  EXPECT_EQ(server(SMALL).stats().bodyBytesSent - before.bodyBytesSent, static_cast<std::int64_t>(SMALL) - 80000);
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
}

TEST_F(Resume, TwoJobsStartedTogetherNeverShareAnEarlierPartFile) {
  const std::string url = server(SMALL).url("/clip.mp4?dropfirst=100000&together");
  const JobPtr first = newJob();
  failureOf([&] { downloadWith(first, url, HTML_MEANS, NO_RETRIES); });
  ASSERT_TRUE(fs::exists(recordOf(partOf(first, "clip.mp4"))));

  const test::FixtureStats before = server(SMALL).stats();
  const JobPtr jobs[] = {newJob(), newJob()};
  auto run = [&](const JobPtr& job) { return downloadWith(job, url, HTML_MEANS, test::quickRetries()); };
  auto one = std::async(std::launch::async, run, jobs[0]);
  auto two = std::async(std::launch::async, run, jobs[1]);
  const fs::path a = one.get();
  const fs::path b = two.get();
  EXPECT_NE(a, b);
  EXPECT_TRUE(readFile(a) == version(SMALL, 1));
  EXPECT_TRUE(readFile(b) == version(SMALL, 1));
  // One continued the earlier part file, the other fetched the whole file.
  EXPECT_EQ(server(SMALL).stats().bodyBytesSent - before.bodyBytesSent, 2 * static_cast<std::int64_t>(SMALL) - 100000);
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
}

TEST_F(Resume, TheHelperContinuesACancelledJobInTheNextJobOnTheSameLink) {
  test::ServingHelper helper(sandbox / "home");
  const std::string url = server(SMALL).url("/clip.mp4?stallfirst=120000&helper");
  const auto post = [&](const std::string& target, const nlohmann::json& body) {
    return helper.send(helper.call("POST", target, body.dump())).body;
  };
  const auto status = [&](const std::string& id) {
    return helper.send(helper.call("GET", "/job?id=" + id)).body.value("status", "");
  };
  const nlohmann::json job = {{"url", url}, {"outDir", out.string()}};

  const std::string first = post("/tavro", job).value("id", "");
  const fs::path part = out / ".tavro-parts" / ("clip.mp4." + first + ".part");
  ASSERT_TRUE(test::waitFor([&] { return sizeOrZero(part) == 120000; }));
  post("/cancel?id=" + first, {});
  ASSERT_TRUE(test::waitFor([&] { return status(first) == "cancelled" && fs::exists(recordOf(part)); }));

  const test::FixtureStats before = server(SMALL).stats();
  const std::string second = post("/tavro", job).value("id", "");
  ASSERT_TRUE(test::waitFor([&] { return status(second) == "done" || status(second) == "error"; }));
  EXPECT_EQ(status(second), "done");
  EXPECT_TRUE(readFile(out / "clip.mp4") == version(SMALL, 1));
  EXPECT_EQ(server(SMALL).stats().bodyBytesSent - before.bodyBytesSent, static_cast<std::int64_t>(SMALL) - 120000);
  EXPECT_TRUE(fs::is_empty(out / ".tavro-parts"));
}

}  // namespace
}  // namespace tavro
