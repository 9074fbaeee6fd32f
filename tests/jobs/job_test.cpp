/*
 * Checks how a job is turned into JSON, how updates change its fields, and how ids are drawn and
 * registered, all in process without a server. The same JSON is written in two ways, as a tree by
 * json() and as text by appendJson, and the two must agree byte for byte.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "jobs/job.h"

namespace tavro {
namespace {

TEST(JobJson, NewJobHasExactlyTheEightAlwaysPresentKeys) {
  Job job("https://example.com/a.mp4", "/tmp/out/");
  const auto json = locked([&] { return job.json(); });
  EXPECT_EQ(json.size(), 8u);
  EXPECT_EQ(json["status"], "queued");
  EXPECT_EQ(json["stage"], "Waiting");
  EXPECT_EQ(json["percent"], 0);
  EXPECT_EQ(json["files"], nlohmann::json::array());
  EXPECT_EQ(json["mode"], "av");
  // The slash at the end of "/tmp/out/" is dropped.
  EXPECT_EQ(json["outDir"], "/tmp/out");
  EXPECT_EQ(json["url"], "https://example.com/a.mp4");
  EXPECT_EQ(json["id"], job.id);
}

TEST(JobJson, PercentRoundsToOneDecimalHalvesAwayFromZero) {
  struct Case { double stored; double shown; };
  // 12.345 must be rounded in one step: by way of 12.35 it would end as 12.4.
  for (auto c : {Case{33.333, 33.3}, Case{99.95, 100}, Case{12.345, 12.3}, Case{12.35, 12.4}, Case{0, 0}}) {
    Job job("u", "/o");
    job.percent = c.stored;
    EXPECT_DOUBLE_EQ(job.json()["percent"].get<double>(), c.shown) << c.stored;
  }
}

TEST(JobJson, OptionalKeysOnlyWhenSet) {
  Job job("u", "/o");
  job.start = 12.5;
  job.maxHeight = 720;
  job.dropWhole = true;
  const auto json = job.json();
  EXPECT_EQ(json["start"], 12.5);
  // maxHeight and dropWhole were set above and still stay out of the JSON.
  for (const char* absent : {"end", "title", "error", "note", "maxHeight", "dropWhole", "cancelled", "created"})
    EXPECT_FALSE(json.contains(absent)) << absent;
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw.
std::string dumped(const Job& job) {
  return job.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JobJson, TextForLongListsIsTheTreesDumpByteForByte) {
  Job plain("https://example.com/a.mp4", "/tmp/out/");
  Job full("https://example.com/\"q\"\\x\x01\x1f\x7f", "/o//");
  full.start = 0.1;
  full.end = 1e-7;
  full.percent = 99.95;
  full.title = "Caf\u00e9 \U0001F3AC\b\f\n\r\t";
  // The length 13 takes in the literal's closing zero byte, so a NUL follows the unfinished
  // sequence.
  full.error = std::string("cut \xff\xfe off\xe2\x82", 13);  // broken UTF-8
  full.note = "";
  full.files = {"/o/a.mp4", "/o/\xc3\x28.mov", ""};
  full.mode = "audio";
  full.status = "done";
  Job big("u", "/");
  big.start = 123456789.125;
  big.percent = 12.35;
  for (const Job* job : {&plain, &full, &big}) {
    std::string text = "[";
    // appendJson adds to the text already there, so the bracket stays in front and is cut off
    // before comparing.
    EXPECT_TRUE(job->appendJson(text));
    EXPECT_EQ(text.substr(1), dumped(*job));
  }

  // JSON has no form for NaN or infinities: nothing is written.
  Job broken("u", "/o");
  broken.end = std::numeric_limits<double>::infinity();
  std::string text = "kept";
  EXPECT_FALSE(broken.appendJson(text));
  EXPECT_EQ(text, "kept");
}

TEST(JobSet, ClampsPercentAndKeepsOldTitleForEmptyOne) {
  Job job("u", "/o");
  set(job, {.percent = 150});
  EXPECT_EQ(job.percent, 100);
  set(job, {.percent = -3});
  EXPECT_EQ(job.percent, 0);
  set(job, {.title = "Clip"});
  set(job, {.stage = "Downloading", .title = ""});
  EXPECT_EQ(job.title, "Clip");
  EXPECT_EQ(job.stage, "Downloading");
}

TEST(JobIds, EightLowerHexAndDistinct) {
  const std::regex form("[0-9a-f]{8}");
  Job a("u", "/o"), b("u", "/o");
  EXPECT_TRUE(std::regex_match(a.id, form));
  EXPECT_TRUE(std::regex_match(b.id, form));
  EXPECT_NE(a.id, b.id);
}

TEST(JobRegistry, TakenIdIsDrawnAgainInsteadOfReplacing) {
  auto first = std::make_shared<Job>("u1", "/o");
  registerJob(first);
  auto second = std::make_shared<Job>("u2", "/o");
  // Forces a clash: the job registered later gets a new id, and the first keeps its place in JOBS.
  second->id = first->id;
  registerJob(second);
  EXPECT_NE(second->id, first->id);
  locked([&] {
    EXPECT_EQ(JOBS.at(first->id), first);
    EXPECT_EQ(JOBS.at(second->id), second);
  });
}

}  // namespace
}  // namespace tavro
