#include "media/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/config.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "jobs/acquire_error.h"
#include "platform/spawn.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::Sandbox;

const std::filesystem::path FAKE = std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "runner_fake.sh";

// Collects handler lines from both reader threads.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> seen;
  // The returned handler points back at this object, so a Lines must outlive the run it is handed
  // to.
  LineHandler handler() {
    return [this](const std::string& line) {
      std::lock_guard guard(mutex);
      seen.push_back(line);
    };
  }
  // Returns a copy made under the lock, so a test can poll while the child is still writing, as
  // the cancel test does.
  std::vector<std::string> get() {
    std::lock_guard guard(mutex);
    return seen;
  }
};

TEST(Run, SplitsLinesAtLineFeedsAndTrimsCarriageReturns) {
  struct Case {
    std::string mode;
    std::vector<std::string> lines;
    std::string out;
  };
  // The handler gets lines without their line feed, while `out` has one after every line, even an
  // unfinished last one. U+FFFD (EF BF BD) stands where invalid bytes were.
  const std::vector<Case> cases = {
      {"crlf", {"a", "b"}, "a\nb\n"},
      {"unfinished", {"one"}, "one\n"},
      {"empty-lines", {"", "", " x "}, "\n\n x \n"},
      {"invalid", {"ok\xEF\xBF\xBD\xEF\xBF\xBD(end"}, "ok\xEF\xBF\xBD\xEF\xBF\xBD(end\n"},
  };
  for (const auto& c : cases) {
    Lines lines;
    const RunResult result = run(nullptr, FAKE, {c.mode}, false, lines.handler());
    EXPECT_EQ(lines.get(), c.lines) << c.mode;
    EXPECT_EQ(result.out, c.out) << c.mode;
    EXPECT_EQ(result.err, "") << c.mode;
    EXPECT_EQ(result.code, 0) << c.mode;
  }
}

TEST(Run, KeepsBothStreamsApartAndHandsEveryLineToTheHandler) {
  Lines lines;
  const RunResult result = run(nullptr, FAKE, {"both"}, false, lines.handler());
  EXPECT_EQ(result.out, "out line\n");
  EXPECT_EQ(result.err, "err line\n");
  auto seen = lines.get();
  // Two threads read the two streams, so which line arrives first is not fixed.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"err line", "out line"}));
}

TEST(Run, ReportsTheExitStatus) {
  EXPECT_EQ(run(nullptr, FAKE, {"exit", "3"}).code, 3);
  EXPECT_EQ(run(nullptr, FAKE, {"exit", "0"}).code, 0);
}

TEST(Run, CapsStandardOutputUnlessEverythingIsKept) {
  const RunResult capped = run(nullptr, FAKE, {"flood-out", "300000"});
  EXPECT_LE(capped.out.size(), 200000u);
  EXPECT_GE(capped.out.size(), 100000u);
  EXPECT_TRUE(capped.out.ends_with("x\nx\n"));
  EXPECT_EQ(capped.out.front(), 'x');  // cut at a line boundary here: every line is two characters

  const RunResult all = run(nullptr, FAKE, {"flood-out", "300000"}, true);
  EXPECT_EQ(all.out.size(), 600000u);
}

TEST(Run, CutsAnEndlessLineOnlyInCappedRuns) {
  constexpr std::size_t MIB = 1 << 20;
  struct Case {
    bool keepAll;
    std::size_t handed;  // length of the long line the handler gets
  };
  for (const Case& c : {Case{false, MIB}, Case{true, 3 * MIB}}) {
    SCOPED_TRACE(c.keepAll);
    Lines lines;
    run(nullptr, FAKE, {"long-line", std::to_string(3 * MIB)}, c.keepAll, lines.handler());
    const auto seen = lines.get();
    // Exactly two lines: in a capped run the 2 MiB past the first are dropped, not handed over as
    // further lines, and the next line arrives whole.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string(c.handed, 'L'));
    EXPECT_EQ(seen[1], "after");
  }
}

TEST(Run, StopsAChildAtItsTimeLimit) {
  Sandbox sandbox;
  const RunResult stopped = runWithin(std::chrono::milliseconds(300), FAKE, {"group", (sandbox / "pid").string()});
  EXPECT_TRUE(stopped.timedOut);
  // What was read before the time limit is still returned.
  EXPECT_EQ(stopped.out, "ready\n");
  const RunResult quick = runWithin(std::chrono::seconds(30), FAKE, {"exit", "0"});
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.code, 0);
}

TEST(Run, CapsByCharactersNeverSplittingOne) {
  const RunResult result = run(nullptr, FAKE, {"flood-utf8", "150000"});
  // toValidUtf8() would replace half a character, so unchanged text shows that the cut fell
  // between characters.
  EXPECT_EQ(toValidUtf8(result.out), result.out);
  const std::size_t chars = countCodePoints(result.out);
  // The limits count characters, not bytes: the last line here is three bytes but two characters.
  EXPECT_LE(chars, 200000u);
  EXPECT_GE(chars, 100000u);
  EXPECT_TRUE(result.out.ends_with("\xC3\xA9\n"));
}

TEST(Run, CapsStandardErrorAlways) {
  // keepAll lifts the limit on standard output only.
  for (const bool keepAll : {false, true}) {
    const RunResult result = run(nullptr, FAKE, {"flood-err", "15000"}, keepAll);
    EXPECT_LE(result.err.size(), 20000u);
    EXPECT_GE(result.err.size(), 10000u);
    EXPECT_TRUE(result.err.ends_with("e\n"));
  }
}

// Output with every kind of line the reader treats differently, in long runs so
// that some blocks hold one kind only: plain ASCII, multi-byte characters,
// carriage returns at the ends and inside, invalid bytes, empty lines. Every
// line starts with `prefix`; the last one is unfinished.
std::string mixedOutput(std::size_t count, const std::string& prefix) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = prefix + std::string(i % 23, static_cast<char>('a' + i % 26));
    switch (i / 1500 % 6) {
      case 1: line += "\xC3\xA9\xE2\x82\xAC"; break;
      // The carriage return goes before the prefix, but the reader trims it, so the handed line
      // starts with the prefix again.
      case 2: line = "\r" + line + "\r\r"; break;
      case 3: line += "\xFF\xC3("; break;
      case 4: line.insert(line.size() / 2, "\r"); break;
      case 5: line += "\xF0\x9F\x8E\xAC"; break;
      default: break;
    }
    bytes += line + "\n";
  }
  return bytes + prefix + "unfinished";
}

// What the reader must hand over and keep, one line at a time.
struct Expected {
  std::vector<std::string> lines;
  std::string kept;
};

// Works out lines and kept text without any notion of chunks. `limit` and `keep` count characters,
// line feeds included: once the text grows past `limit`, only its last `keep` characters stay, and
// it may then grow up to `limit` again.
Expected expectedFrom(const std::string& bytes, std::size_t limit, std::size_t keep) {
  Expected expected;
  std::size_t chars = 0;
  for (std::size_t begin = 0, end; (end = bytes.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string line = toValidUtf8(bytes.substr(begin, end - begin));
    // For a line of carriage returns only, the search gives npos and this erases everything;
    // below, npos + 1 wraps to 0, which is valid on the empty string.
    line.erase(0, line.find_first_not_of('\r'));
    line.erase(line.find_last_not_of('\r') + 1);
    expected.lines.push_back(line);
    expected.kept += line + "\n";
    chars += countCodePoints(line) + 1;
    // Checked after a whole line is added, and exactly `limit` characters are still kept.
    if (chars > limit) {
      expected.kept.erase(0, tailStart(expected.kept, keep));
      chars = keep;
    }
  }
  return expected;
}

TEST(Run, KeepsExactlyTheMostRecentTextWhateverTheChunksAndKinds) {
  Sandbox sandbox;
  const std::string outBytes = mixedOutput(60000, "");
  const std::string errBytes = mixedOutput(9000, "E");
  test::writeFile(sandbox / "out", outBytes);
  test::writeFile(sandbox / "err", errBytes);
  const auto dribble = std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "dribble.py";
  const Expected out = expectedFrom(outBytes, 200000, 100000);
  const Expected err = expectedFrom(errBytes, 20000, 10000);

  for (const bool keepAll : {false, true}) {
    Lines lines;
    const RunResult result =
        run(nullptr, dribble, {(sandbox / "out").string(), (sandbox / "err").string()}, keepAll, lines.handler());
    std::vector<std::string> outLines, errLines;
    // One handler gets both streams. Only standard error lines carry the "E" prefix, and no line
    // made for standard output starts with a capital E.
    for (const auto& line : lines.get()) (line.starts_with("E") ? errLines : outLines).push_back(line);
    EXPECT_EQ(outLines, out.lines);
    EXPECT_EQ(errLines, err.lines);
    EXPECT_EQ(result.err, err.kept);
    if (keepAll) {
      // The count cannot pass SIZE_MAX, so nothing is cut and the 0 is not used.
      EXPECT_EQ(result.out, expectedFrom(outBytes, SIZE_MAX, 0).kept);
    } else {
      EXPECT_EQ(result.out, out.kept);
    }
  }
}

TEST(Run, GivesTheChildAFixedSearchPath) {
  Sandbox sandbox;
  const auto savedTools = TOOLS;
  TOOLS = sandbox.path();
  const char* saved = std::getenv("SSL_CERT_FILE");
  // Copied before setenv(), which may invalidate the pointer getenv() returned.
  const std::string savedCert = saved ? saved : "";

  ::setenv("SSL_CERT_FILE", "/somewhere/certs.pem", 1);
  RunResult result = run(nullptr, FAKE, {"env"});
  EXPECT_EQ(result.out, "PATH=" + sandbox.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin\n" +
                            "SSL_CERT_FILE=/somewhere/certs.pem\n");

  ::unsetenv("SSL_CERT_FILE");
  result = run(nullptr, FAKE, {"env"});
  // With the variable unset, the child gets the system's certificate file if there is one, so the
  // expected value depends on the machine.
  const bool certExists = std::filesystem::exists("/etc/ssl/cert.pem");
  EXPECT_TRUE(result.out.ends_with(certExists ? "SSL_CERT_FILE=/etc/ssl/cert.pem\n" : "SSL_CERT_FILE=<unset>\n"));

  if (saved) ::setenv("SSL_CERT_FILE", savedCert.c_str(), 1);
  TOOLS = savedTools;
}

TEST(Run, FailsToStartAMissingOrNonExecutableProgram) {
  Sandbox sandbox;
  test::writeFile(sandbox / "plain", "#!/bin/sh\n");
  struct Case {
    std::filesystem::path program;
    std::string message;
  };
  for (const Case& c : {Case{sandbox / "ffprobe", "Couldn't start ffprobe: No such file or directory"},
                        Case{sandbox / "plain", "Couldn't start plain: Permission denied"}}) {
    auto job = std::make_shared<Job>("https://example.com", sandbox.path());
    try {
      run(job, c.program, {"-version"});
      ADD_FAILURE() << "started " << c.program;
    } catch (const AcquireError& e) {
      EXPECT_EQ(e.msg, c.message);
    }
    // A failed start must not leave a process on the job for a later cancel to reach.
    EXPECT_EQ(locked([&] { return job->process; }), nullptr);
  }
}

TEST(RunIn, StartsTheChildInTheFolderOrNotAtAll) {
  Sandbox sandbox;
  // A name a shell would expand, taken as it is.
  const auto folder = sandbox / "$HOME %d";
  std::filesystem::create_directories(folder);
  Lines lines;
  // The relative name "here" shows the working folder: the file must turn up inside `folder`.
  const RunResult result = runIn(folder, nullptr, "/bin/sh", {"-c", "pwd; echo made > here"}, lines.handler());
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(lines.get(), std::vector<std::string>{folder.string()});
  EXPECT_EQ(test::readFile(folder / "here"), "made\n");
  try {
    // Falling back to the current folder would run the command in the wrong place. The message
    // names the program even though the folder is what is missing.
    runIn(sandbox / "gone", nullptr, "/bin/sh", {"-c", "echo made > here"});
    ADD_FAILURE() << "started in a folder that is not there";
  } catch (const AcquireError& e) {
    EXPECT_EQ(e.msg, "Couldn't start sh: No such file or directory");
  }
}

TEST(RunPassing, HandsOverExactlyThePassedFilesInTheirOrder) {
  Sandbox sandbox;
  test::writeFile(sandbox / "first", "first\n");
  test::writeFile(sandbox / "second", "second\n");
  const UniqueFd first(::open((sandbox / "first").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd second(::open((sandbox / "second").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd kept(::open((sandbox / "first").c_str(), O_RDONLY));  // not close-on-exec, yet not passed
  ASSERT_TRUE(first && second && kept);
  // Read to its end once: each passed file is handed over from its start.
  char skipped[16];
  ASSERT_GT(::read(second.get(), skipped, sizeof skipped), 0);
  const std::string script = "cat " + passedDescriptorPath(0) + " " + passedDescriptorPath(1) +
                             "; for n in 3 4 5 6 7 8 9 10 11 12 " + std::to_string(kept.get()) +
                             "; do [ -e /dev/fd/$n ] && echo open $n; done; true";
  const RunResult result = runPassing(nullptr, "/bin/sh", {"-c", script}, {second.get(), first.get()});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "second\nfirst\nopen 3\nopen 4\n");
}

TEST(Run, CancelStopsTheChildAndItsHelpers) {
  Sandbox sandbox;
  auto job = std::make_shared<Job>("https://example.com", sandbox.path());
  const auto pidFile = sandbox / "helper.pid";
  Lines lines;
  RunResult result;
  std::thread runner([&] { result = run(job, FAKE, {"group", pidFile.string()}, false, lines.handler()); });

  // Cancelling needs both: the first output line as a sign that the child is up, and the process
  // already set on the job.
  ASSERT_TRUE(test::waitFor([&] { return !lines.get().empty() && locked([&] { return job->process != nullptr; }); }));
  std::ifstream in(pidFile);
  pid_t helper = 0;
  in >> helper;
  ASSERT_GT(helper, 0);
  const auto cancelledAt = std::chrono::steady_clock::now();
  // Flag and cancel share one lock, so the runner cannot clear job->process between the check
  // above and its use unseen by other locked code.
  locked([&] {
    job->cancelled = true;
    job->process->cancel();
  });
  runner.join();

  // A child ended by a signal reports the signal's number, here SIGTERM.
  EXPECT_EQ(result.code, 15);
  // The helper held standard output too: had it survived, run() would have
  // waited out the whole drain grace.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 4s);
  // Signal 0 delivers nothing and only tells whether the process exists. It is polled because a
  // killed process keeps its entry until it is reaped.
  EXPECT_TRUE(test::waitFor([&] { return ::kill(helper, 0) != 0; }, 5s));
  EXPECT_EQ(locked([&] { return job->process; }), nullptr);
}

TEST(Run, StopsWaitingForOutputAfterTheGrace) {
  Lines lines;
  const auto before = std::chrono::steady_clock::now();
  const RunResult result = runWithGrace(nullptr, FAKE, {"grandchild", "3"}, false, lines.handler(), 300ms);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(result.out, "parent done\n");
  // Between the bounds, run() has waited out its 300 ms grace but not the grandchild.
  EXPECT_LT(took, 2500ms);
  EXPECT_GE(took, 300ms);
}

TEST(Run, WaitsTheFullDefaultGraceForAGrandchildHoldingTheOutput) {
  const auto before = std::chrono::steady_clock::now();
  const RunResult result = run(nullptr, FAKE, {"grandchild", "30"});
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(result.code, 0);
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 20s);
}

TEST(HasTool, WantsAnExecutableFile) {
  Sandbox sandbox;
  const auto savedTools = TOOLS;
  TOOLS = sandbox.path();
  test::writeFile(sandbox / "plain", "x");
  // Folders usually carry execute permission too, so a check of permissions alone would accept
  // this one.
  std::filesystem::create_directory(sandbox / "folder");
  std::filesystem::create_symlink(FAKE, sandbox / "linked");
  // tool() only builds the path; nothing of that name exists in the sandbox.
  EXPECT_EQ(tool("yt-dlp"), sandbox.path() / "yt-dlp");
  EXPECT_FALSE(hasTool("missing"));
  EXPECT_FALSE(hasTool("plain"));
  EXPECT_FALSE(hasTool("folder"));
  EXPECT_TRUE(hasTool("linked"));
  TOOLS = savedTools;
}

}  // namespace
}  // namespace tavro
