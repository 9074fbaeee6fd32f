// Jobs whose external tool dies or misbehaves, and arguments that a shell
// would have read as commands.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "base/config.h"
#include "media/process.h"
#include "pipeline/runner.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path RECORDER = fs::path(TAVRO_CONFIGURED_TOOLS_DIR) / "recording-media-tool";

// Gives 0 while the file is missing or still empty, so callers can poll until the result is above
// 0.
pid_t pidIn(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// A download job whose cut runs the fake ffmpeg written into the tools folder.
class ToolFaults : public ::testing::Test {
 protected:
  // The route is added before the server starts, and TOOLS is switched before a test starts its
  // job. The new folder is empty, so a test must write its own ffmpeg first.
  void SetUp() override {
    savedTools_ = TOOLS;
    TOOLS = sandbox / "tools";
    fs::create_directories(TOOLS);
    local.server().Get("/clip.mp4", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("stands in for a video", "video/mp4");
    });
    local.start();
  }
  // Runs after a failed ASSERT as well, so the next test does not inherit this sandbox's folder.
  void TearDown() override { TOOLS = savedTools_; }

  // `script` is the body after the interpreter line. The permissions are set explicitly because
  // the file must be executable to be started.
  void fakeFfmpeg(const std::string& script) {
    const fs::path program = TOOLS / "ffmpeg";
    test::writeFile(program, "#!/bin/sh\n" + script);
    fs::permissions(program, fs::perms::owner_all);
  }

  // Setting an end makes the job cut the download, which is what runs ffmpeg. The job goes on in
  // the background after this returns, so tests wait with ended().
  JobPtr startCut() {
    auto job = std::make_shared<Job>(local.url("/clip.mp4"), sandbox / "out");
    job->end = 1.0;
    start(job);
    return job;
  }

  static bool ended(const JobPtr& job) {
    return locked([&] { return job->status == "error" || job->status == "done" || job->status == "cancelled"; });
  }

  // Declared first because pidFile is built from it, and destroyed after the server, which is
  // declared later.
  test::Sandbox sandbox;
  fs::path pidFile = sandbox / "tool.pid";
  test::LocalServer local;

 private:
  fs::path savedTools_;
};

TEST_F(ToolFaults, ToolKilledBySignalFailsTheJob) {
  // exec turns the shell into sleep under the same pid, so the signal hits the process that holds
  // the output and no helper outlives it.
  fakeFfmpeg("echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
  const JobPtr job = startCut();
  ASSERT_TRUE(test::waitFor([&] { return pidIn(pidFile) > 0 && locked([&] { return job->process != nullptr; }); }, 10s));
  const auto killedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pidIn(pidFile), SIGKILL), 0);

  ASSERT_TRUE(test::waitFor([&] { return ended(job); }, 10s));
  // Nobody holds the output any more, so the job has to end without sitting out the drain grace.
  EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 4s);
  const fs::path out = sandbox / "out";
  locked([&] {
    EXPECT_EQ(job->status, "error");
    // The tool wrote nothing to standard error, so the message has a general reason; the next
    // test's tool gives its own.
    EXPECT_EQ(job->error.value_or(""), "Cutting the file failed: ffmpeg error. The whole file is in " + out.string() + ".");
    EXPECT_EQ(job->process, nullptr);
  });
  // Only the whole download is left; the cut's placeholder is gone.
  EXPECT_TRUE(fs::exists(out / "clip.mp4"));
  EXPECT_FALSE(fs::exists(out / "clip [0m00s-0m01s].mp4"));
}

TEST_F(ToolFaults, GrandchildHoldingTheOutputDoesNotHoldTheJob) {
  // The background sleep inherits both output streams and keeps them open after the shell has
  // exited with 1.
  fakeFfmpeg("sleep 30 &\necho $! > '" + pidFile.string() + "'\necho 'gave up early' >&2\nexit 1\n");
  const auto startedAt = std::chrono::steady_clock::now();
  const JobPtr job = startCut();
  ASSERT_TRUE(test::waitFor([&] { return ended(job); }, 15s));
  // Leaves room for the drain grace but stays well below the 30 seconds of the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 10s);
  locked([&] {
    EXPECT_EQ(job->status, "error");
    EXPECT_EQ(job->error.value_or(""),
              "Cutting the file failed: gave up early. The whole file is in " + (sandbox / "out").string() + ".");
  });
  const pid_t grandchild = pidIn(pidFile);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild should still hold the pipe";
  // The check matters: kill() with pid 0 would signal the test's own process group.
  if (grandchild > 0) ::kill(grandchild, SIGKILL);
}

TEST(ToolArguments, ReachTheProgramVerbatimWithoutAShell) {
  test::Sandbox sandbox;
  // The recorder's output is read from "true-args" below, a name that follows the link's.
  fs::create_symlink(RECORDER, sandbox / "true");
  const std::vector<std::string> args = {"$(touch pwned)", "; touch pwned2", "`touch pwned3`", "a b", "*",
                                         "'quoted'", "\"double\"", "line\nbreak", "", "| cat", "&& touch pwned4"};
  const fs::path before = fs::current_path();
  // A shell would run the touch commands in the current folder, so it is moved to where the scan
  // below looks. It belongs to the whole process and is put back right after the run.
  fs::current_path(sandbox.path());
  const RunResult result = run(nullptr, sandbox / "true", args);
  fs::current_path(before);
  EXPECT_EQ(result.code, 0);

  const std::string recorded = test::readFile(sandbox / "true-args");
  std::vector<std::string> received;
  // Arguments are split at zero bytes, which no argument can contain, so line breaks and empty
  // ones survive: "a\0\0" gives "a", then at = 2 finds its zero byte at once and gives "".
  for (std::size_t at = 0; at < recorded.size();) {
    const std::size_t end = recorded.find('\0', at);
    received.push_back(recorded.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(received, args);
  for (const auto& entry : fs::directory_iterator(sandbox.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
  }
}

TEST(ToolArguments, NoSourceFileStartsProgramsThroughAShell) {
  const fs::path sources = fs::path(TAVRO_TEST_TOOLS_DIR) / ".." / ".." / "src";
  ASSERT_TRUE(fs::is_directory(sources));
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::readFile(entry.path());
    // A plain text search, so a mention in a comment fails too. execlp and execvp are listed
    // because they can hand a file without an interpreter line to a shell.
    for (const char* call : {"system(", "popen(", "/bin/sh", "execlp(", "execvp("}) {
      EXPECT_EQ(text.find(call), std::string::npos) << entry.path() << " uses " << call;
    }
  }
}

}  // namespace
}  // namespace tavro
