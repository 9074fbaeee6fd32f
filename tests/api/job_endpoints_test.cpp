/*
 * Checks listing, looking up, cancelling and revealing jobs over HTTP. The jobs are put straight
 * into the registry and given their state by hand, under the lock the server's own threads use, so
 * each test decides what the endpoint finds. The effect is then read back through /job or from the
 * job itself.
 */
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "platform/reveal.h"
#include "serving.h"
#include "support/stand_in.h"

namespace tavro::test {
namespace {

using JobEndpoints = Serving;

const nlohmann::json NOT_FOUND = {{"error", "not found"}};
const nlohmann::json FILE_GONE = {{"error", "That file isn't there any more."}};

// The id is replaced before registering, because that is the id the endpoints look the job up by.
// The tests count on the job staying in the state they give it.
JobPtr addJob(const std::string& id, const std::string& url = "https://example.com/a.mp4") {
  auto job = std::make_shared<Job>(url, "/tmp/out");
  job->id = id;
  registerJob(job);
  return job;
}

// Records whether a cancel reached it.
struct Stoppable : Cancellable {
  // Atomic because the cancel comes from a thread of the server while the test reads the flag.
  std::atomic<bool> cancelled{false};
  void cancel() noexcept override { cancelled = true; }
};

TEST_F(JobEndpoints, ListIsEmptyArrayWithoutJobs) {
  const Answer answer = call("GET", "/jobs");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, nlohmann::json::array());
}

TEST_F(JobEndpoints, ListIsOldestFirstWhateverIdsAndStatuses) {
  // Ids chosen so their own order is the reverse of creation.
  const auto first = addJob("ffffffff", "u1");
  const auto second = addJob("88888888", "u2");
  const auto third = addJob("00000000", "u3");
  set(*first, {.status = "done"});
  set(*third, {.status = "working"});
  // The query has no meaning for /jobs and must not keep the path from matching.
  const Answer answer = call("GET", "/jobs?ignored=1");
  ASSERT_EQ(answer.status, 200);
  ASSERT_EQ(answer.body.size(), 3u);
  EXPECT_EQ(answer.body[0]["id"], "ffffffff");
  EXPECT_EQ(answer.body[0]["status"], "done");
  EXPECT_EQ(answer.body[1]["id"], "88888888");
  EXPECT_EQ(answer.body[2]["id"], "00000000");
}

TEST_F(JobEndpoints, OneJobByIdOr404) {
  const auto job = addJob("12345678");
  const Answer found = call("GET", "/job?id=12345678");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, locked([&] { return job->json(); }));
  // No id, an empty one, an unknown one, and the right id under a name in capitals: parameter
  // names are compared with case.
  for (const char* target : {"/job", "/job?id=", "/job?id=87654321", "/job?ID=12345678"}) {
    const Answer answer = call("GET", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, NOT_FOUND) << target;
  }
}

TEST_F(JobEndpoints, CancelWithoutKnownIdIs404) {
  for (const char* target : {"/cancel", "/cancel?id=nope"}) {
    const Answer answer = call("POST", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, NOT_FOUND) << target;
  }
}

TEST_F(JobEndpoints, CancelQueuedJobMarksItCancelled) {
  // Nothing is running for this job that could report its own end, so the cancel itself has to
  // write the status and stage.
  const auto job = addJob("aaaa0001");
  // The id is read from the query even when the body names another job.
  const Answer answer = call("POST", "/cancel?id=aaaa0001", R"({"id":"other"})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, nlohmann::json({{"ok", true}}));
  const auto shown = call("GET", "/job?id=aaaa0001").body;
  EXPECT_EQ(shown["status"], "cancelled");
  EXPECT_EQ(shown["stage"], "Cancelled");
  // The flag is separate from the shown status, so both are checked.
  EXPECT_TRUE(locked([&] { return job->cancelled; }));
}

TEST_F(JobEndpoints, CancelWorkingJobStopsItsProcessAndTransferButKeepsStatus) {
  const auto job = addJob("aaaa0002");
  auto process = std::make_shared<Stoppable>();
  auto transfer = std::make_shared<Stoppable>();
  // Status, process and transfer are set under one lock, so the server can't see the job half
  // prepared.
  locked([&] {
    job->status = "working";
    job->stage = "Downloading";
    job->process = process;
    job->task = transfer;
  });
  EXPECT_EQ(call("POST", "/cancel?id=aaaa0002").status, 200);
  // There is no waiting here: both must have been told to stop before the answer is sent.
  EXPECT_TRUE(process->cancelled);
  EXPECT_TRUE(transfer->cancelled);
  const auto shown = call("GET", "/job?id=aaaa0002").body;
  // Cancelling only signals a working job. Its status and stage stay as they were, because nothing
  // here plays the part of the work that would end it.
  EXPECT_EQ(shown["status"], "working");
  EXPECT_EQ(shown["stage"], "Downloading");
}

TEST_F(JobEndpoints, CancelFinishedJobIsHarmlessAndRepeatable) {
  const auto job = addJob("aaaa0003");
  set(*job, {.status = "done", .stage = "Done", .percent = 100});
  // A cancel that comes too late is still answered with 200, twice over, and must not turn "done"
  // into "cancelled".
  EXPECT_EQ(call("POST", "/cancel?id=aaaa0003").status, 200);
  EXPECT_EQ(call("POST", "/cancel?id=aaaa0003").status, 200);
  EXPECT_EQ(call("GET", "/job?id=aaaa0003").body["status"], "done");
}

TEST_F(JobEndpoints, RevealRefusesMissingJobsAndFiles) {
  addJob("bbbb0001");  // no files
  const auto gone = addJob("bbbb0002");
  const auto deleted = sandbox() / "deleted.mp4";
  locked([&] { gone->files = {deleted.string()}; });
  // In order: no id, an unknown id, a job without files, and a job whose file was never written to
  // disk. All four get the same message, so the client can't tell a missing job from a missing
  // file.
  for (const char* target : {"/reveal", "/reveal?id=nope", "/reveal?id=bbbb0001", "/reveal?id=bbbb0002"}) {
    const Answer answer = call("POST", target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, FILE_GONE) << target;
  }
  // Only POST leads to reveal; a GET falls through to the general "not found", even for a known
  // job.
  EXPECT_EQ(call("GET", "/reveal?id=bbbb0002").body, NOT_FOUND);
}

// Every way of showing the file fails here (stand-ins that exit with 1): each
// is tried in turn, with the first file, and the answer is still ok.
TEST_F(JobEndpoints, RevealOfAnExistingFileAnswersOkEvenWithoutAFileBrowser) {
  const auto job = addJob("bbbb0003");
  const auto first = sandbox() / "clip.mp4";
  writeFile(first, "x");
  // The second file doesn't exist, which must not matter: only the first one is looked at and
  // shown.
  locked([&] { job->files = {first.string(), (sandbox() / "missing.mp4").string()}; });
  // The expected commands come from the same function the platform code offers, so the test holds
  // whichever system it runs on.
  const auto commands = revealCommands(first);
  for (const auto& command : commands) linkStandIn(TOOLS, command.program.filename().string(), 1);
  const Answer answer = call("POST", "/reveal?id=bbbb0003");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, nlohmann::json({{"ok", true}}));
  // Arguments recorded for every command prove that a failure moved on to the next one instead of
  // ending the attempt.
  for (const auto& command : commands)
    EXPECT_EQ(standInArgs(TOOLS, command.program.filename().string()), command.args) << command.program;
}

}  // namespace
}  // namespace tavro::test
