// Downloads against servers and disks that fail: a body cut short, a server
// that stalls, more bytes than announced, a full disk, a file size limit, and
// many jobs racing for one name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "downloads/stream_download.h"
#include "jobs/acquire_error.h"
#include "pipeline/runner.h"
#include "support/acquire_failure.h"
#include "support/local_server.h"
#include "support/quick_retries.h"
#include "support/raw_server.h"
#include "support/sandbox.h"
#include "support/small_volume.h"
#include "support/serving_helper.h"
#include "support/silent_server.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;
using test::readFile;

const std::string HTML_MEANS = "That link opened a web page, not a video file.";

// Bytes that differ from offset to offset, so a misplaced or repeated piece shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

std::string field(const JobPtr& job, std::string Job::*member) {
  return locked([&] { return (*job).*member; });
}

bool ended(const JobPtr& job) {
  const std::string status = field(job, &Job::status);
  return status == "done" || status == "error" || status == "cancelled";
}

fs::path partOf(const JobPtr& job, const std::string& finalName) {
  return job->outDir / ".tavro-parts" / (finalName + "." + job->id + ".part");
}

class DownloadFaults : public ::testing::Test {
 protected:
  DownloadFaults() { fs::create_directories(out); }

  JobPtr started(const std::string& url) {
    auto job = std::make_shared<Job>(url, out);
    start(job);
    return job;
  }

  test::Sandbox sandbox;
  fs::path out = sandbox / "out";
};

TEST_F(DownloadFaults, BrokenServersFailWithTheirMessageKeepThePartAndFreeThePermit) {
  std::atomic<bool> release = false;
  const std::string hundred = patterned(100000);
  test::RawServer server([&](int fd, const std::string& head, const std::atomic<bool>& stopping) {
    if (head.starts_with("GET /drop.mp4 ")) {
      // Announces 100000 bytes, sends 1000 and hangs up.
      test::sendAll(fd, test::responseHead(100000) + hundred.substr(0, 1000));
    } else if (head.starts_with("GET /stall.mp4 ")) {
      // One byte, then nothing: curl averages speed over a few seconds, so a
      // bigger first piece would only delay the idle failure.
      test::sendAll(fd, test::responseHead(100000) + hundred.substr(0, 1));
      test::waitFor([&] { return stopping.load(); }, 30s);
    } else if (head.starts_with("GET /forbidden.mp4 ")) {
      test::sendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (head.starts_with("GET /excess.mp4 ")) {
      test::sendAll(fd, test::responseHead(10) + "0123456789ABCDEFGHIJ");
    } else if (head.starts_with("GET /hold")) {
      test::sendAll(fd, test::responseHead(10) + "01234");
      test::waitFor([&] { return release.load() || stopping.load(); }, 30s);
      test::sendAll(fd, "56789");
    }
  });

  const JobPtr excess = started(server.url("/excess.mp4"));
  const JobPtr failing = started(server.url("/forbidden.mp4"));
  ASSERT_TRUE(test::waitFor([&] { return ended(failing) && ended(excess); }, 10s));
  EXPECT_EQ(field(failing, &Job::status), "error");

  // A server that neither serves ranges nor names a version starts from zero on
  // each retry; the last break is the message.
  const auto dropped = std::make_shared<Job>(server.url("/drop.mp4"), out);
  const std::string message =
      failureOf([&] { downloadWith(dropped, server.url("/drop.mp4"), HTML_MEANS, test::quickRetries()); });
  EXPECT_TRUE(message.starts_with("The download stopped: ")) << message;
  EXPECT_EQ(readFile(partOf(dropped, "drop.mp4")), hundred.substr(0, 1000));
  EXPECT_FALSE(fs::exists(out / "drop.mp4"));

  // Bytes after the announced length are not part of the answer.
  EXPECT_EQ(field(excess, &Job::status), "done");
  EXPECT_EQ(readFile(out / "excess.mp4"), "0123456789");

  // An idle server fails the transfer once nothing has arrived for the idle time
  // (here on the first try and its one retry).
  const auto stalled = std::make_shared<Job>(server.url("/stall.mp4"), out);
  const auto before = std::chrono::steady_clock::now();
  const std::string stallMessage =
      failureOf([&] { downloadWith(stalled, server.url("/stall.mp4"), HTML_MEANS, {.idle = 1s, .retryPauses = {10ms}}); });
  EXPECT_TRUE(stallMessage.starts_with("The download stopped: ")) << stallMessage;
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(readFile(partOf(stalled, "stall.mp4")), hundred.substr(0, 1));

  // Both permits are back: two new jobs work side by side, a third waits.
  const JobPtr first = started(server.url("/hold1.mp4"));
  const JobPtr second = started(server.url("/hold2.mp4"));
  EXPECT_TRUE(test::waitFor([&] {
    return field(first, &Job::stage) == "Downloading" && field(second, &Job::stage) == "Downloading";
  }, 10s));
  const JobPtr third = started(server.url("/hold3.mp4"));
  EXPECT_FALSE(test::waitFor([&] { return field(third, &Job::status) != "queued"; }, 300ms));
  release = true;
  ASSERT_TRUE(test::waitFor([&] { return ended(first) && ended(second) && ended(third); }, 10s));
  const std::vector<std::pair<JobPtr, std::string>> held = {{first, "hold1.mp4"}, {second, "hold2.mp4"}, {third, "hold3.mp4"}};
  for (const auto& [job, name] : held) {
    EXPECT_EQ(field(job, &Job::status), "done") << name;
    EXPECT_EQ(readFile(out / name), "0123456789");
  }
}

TEST_F(DownloadFaults, AConnectionNobodyServesFailsTheJobOnCurlsOwnTimeout) {
  // Taken into the listener's backlog and never read: curl's idle timeout ends
  // the first request before the answer wait does, and that is no break either.
  test::SilentServer silent;
  const auto job = std::make_shared<Job>("link", out);
  EXPECT_EQ(failureOf([&] { downloadWith(job, silent.url("/clip.mp4"), HTML_MEANS, {.idle = 1s, .retryPauses = {10ms}}); }),
            "The server didn't answer.");
}

TEST_F(DownloadFaults, TwentySameNameDownloadsGetTwentyWholeFiles) {
  const std::string payload = patterned(256 * 1024);
  test::LocalServer local;
  local.server().Get("/clip.mp4", [&](const httplib::Request&, httplib::Response& response) {
    // Small pieces keep the twenty transfers interleaved.
    response.set_content_provider(payload.size(), "video/mp4",
                                  [&](size_t offset, size_t, httplib::DataSink& sink) {
                                    const size_t piece = std::min<size_t>(16 * 1024, payload.size() - offset);
                                    return sink.write(payload.data() + offset, piece);
                                  });
  });
  local.start();
  std::vector<std::future<fs::path>> running;
  for (int i = 0; i < 20; ++i) {
    running.push_back(std::async(std::launch::async, [&] {
      return download(std::make_shared<Job>("link", out), local.url("/clip.mp4"), HTML_MEANS);
    }));
  }
  std::set<std::string> names;
  for (auto& result : running) {
    const fs::path file = result.get();
    EXPECT_EQ(file.parent_path(), out);
    EXPECT_EQ(readFile(file), payload) << file;
    names.insert(file.filename().string());
  }
  // Which numbers the twenty get depends on who finished first; that they are
  // twenty different files matters.
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(names.count("clip.mp4"), 1u);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(out)) entries += entry.path().filename() != ".tavro-parts";
  EXPECT_EQ(entries, 20u);
}

TEST_F(DownloadFaults, AFileThatCannotFitFailsAtOnceAndAFullDiskGivesItsSpaceBack) {
  // 4 MiB: 4.2 MB free, less a page for the file kept there.
  const fs::path small = sandbox / "small";
  test::SmallVolume volume(small, 4 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
  test::writeFile(small / "keep.mov", "the editor's footage");
  const std::string body = patterned(6 * 1000 * 1000);
  std::atomic<bool> filled = false;
  test::RawServer server([&](int fd, const std::string& head, const std::atomic<bool>& stopping) {
    if (head.starts_with("GET /big.mp4 ")) {
      test::sendAll(fd, test::responseHead(static_cast<long long>(body.size())) + body);
    } else if (head.starts_with("GET /unsized.mp4 ")) {
      // No length: nothing to check before the disk runs out.
      test::sendAll(fd, test::responseHead(-1) + body);
    } else if (head.starts_with("GET /filled.mp4 ")) {
      // 2 MB fit when the answer comes; the rest comes once the volume was filled.
      test::sendAll(fd, test::responseHead(2000000) + body.substr(0, 500000));
      test::waitFor([&] { return filled.load() || stopping.load(); }, 10s);
      test::sendAll(fd, body.substr(500000, 1500000));
    } else if (head.starts_with("GET /small.mp4 ")) {
      test::sendAll(fd, test::responseHead(1000) + body.substr(0, 1000));
    }
  });
  const fs::path parts = small / ".tavro-parts";
  const std::string noSpace = "Writing the file failed: " + std::string(std::strerror(ENOSPC)) + ". ";

  // A length that cannot fit fails before anything is written.
  const auto big = std::make_shared<Job>("link", small);
  EXPECT_EQ(failureOf([&] { downloadWith(big, server.url("/big.mp4"), HTML_MEANS, test::quickRetries()); }),
            "There isn't room for big.mp4 (6.0 MB) in " + small.string() + ": 4.2 MB free.");
  EXPECT_TRUE(fs::is_empty(parts));

  // Without a length the disk fills up; the part file, which nobody can
  // continue, goes, and the message says how much the file needs at least.
  const auto unsized = std::make_shared<Job>("link", small);
  const std::string message =
      failureOf([&] { downloadWith(unsized, server.url("/unsized.mp4"), HTML_MEANS, test::quickRetries()); });
  EXPECT_TRUE(message.starts_with(noSpace + "unsized.mp4 needs at least ") && message.ends_with(" MB.")) << message;
  EXPECT_TRUE(fs::is_empty(parts));
  EXPECT_EQ(readFile(small / "keep.mov"), "the editor's footage");

  // Its space is back: the next job into the volume ends done.
  const JobPtr next = std::make_shared<Job>(server.url("/small.mp4"), small);
  start(next);
  ASSERT_TRUE(test::waitFor([&] { return ended(next); }, 10s));
  EXPECT_EQ(field(next, &Job::status), "done") << locked([&] { return next->error.value_or(""); });
  EXPECT_EQ(readFile(small / "small.mp4"), body.substr(0, 1000));

  // Something else fills the volume while a file of known length arrives: the
  // message names its whole length, since its part file is gone.
  const auto raced = std::make_shared<Job>("link", small);
  auto running = std::async(std::launch::async, [&] {
    return failureOf([&] { downloadWith(raced, server.url("/filled.mp4"), HTML_MEANS, test::quickRetries()); });
  });
  ASSERT_TRUE(test::waitFor([&] {
    std::error_code error;
    return fs::file_size(partOf(raced, "filled.mp4"), error) == 500000;
  }, 10s));
  {
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  filled = true;
  EXPECT_EQ(running.get(), noSpace + "filled.mp4 needs 2.0 MB.");
  EXPECT_FALSE(fs::exists(partOf(raced, "filled.mp4")));
  EXPECT_FALSE(fs::exists(small / "filled.mp4"));
}

TEST_F(DownloadFaults, FileSizeLimitFailsTheJobNotTheHelper) {
  const std::string big = patterned(1000 * 1000);
  test::LocalServer local;
  local.server().Get("/big.mp4", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(big, "video/mp4");
  });
  local.server().Get("/small.mp4", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content("small", "video/mp4");
  });
  local.start();
  test::writeFile(out / "keep.mov", "the editor's footage");

  test::HelperOptions options;
  options.fileSizeLimit = 256 * 1024;
  test::ServingHelper helper(sandbox / "home", options);
  const auto runJob = [&](const std::string& url) {
    const nlohmann::json body = {{"url", url}, {"outDir", out.string()}};
    const auto id = helper.send(helper.call("POST", "/tavro", body.dump())).body.value("id", "");
    nlohmann::json job;
    test::waitFor([&] {
      job = helper.send(helper.call("GET", "/job?id=" + id)).body;
      return job.value("status", "") == "done" || job.value("status", "") == "error";
    }, 10s);
    return job;
  };

  const nlohmann::json failed = runJob(local.url("/big.mp4"));
  EXPECT_EQ(failed.value("status", ""), "error");
  EXPECT_EQ(failed.value("error", ""), "Writing the file failed: " + std::string(std::strerror(EFBIG)));
  EXPECT_TRUE(helper.running());
  EXPECT_EQ(readFile(out / "keep.mov"), "the editor's footage");

  const nlohmann::json next = runJob(local.url("/small.mp4"));
  EXPECT_EQ(next.value("status", ""), "done");
  EXPECT_EQ(readFile(out / "small.mp4"), "small");
}

}  // namespace
}  // namespace tavro
