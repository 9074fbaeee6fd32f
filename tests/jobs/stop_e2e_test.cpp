// The helper stopped while it works, as launchd stops it (SIGTERM), a terminal
// (SIGINT) or a closed session (SIGHUP): it exits with 0, no program it started
// lives on, and a download leaves what the next job continues.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "jobs/helper_run.h"
#include "support/process_table.h"
#include "support/range_fixture.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string randomBytes(std::size_t size) {
  std::mt19937 engine(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine());
  return bytes;
}

std::uintmax_t sizeOrZero(const fs::path& file) {
  std::error_code ignored;
  const auto size = fs::file_size(file, ignored);
  return ignored ? 0 : size;
}

class Stopping : public HelperRun {
 protected:
  // Stops the helper with `signal` (named `name`): it must exit with 0, say
  // why, and leave no living process in the groups its children led.
  void stop(int signal, const std::string& name) {
    // Each child the helper started leads a process group of its own.
    const std::vector<pid_t> groups = childrenOf(helper->pid());
    ASSERT_EQ(::kill(helper->pid(), signal), 0);
    const auto status = helper->waitForExit(10s);
    ASSERT_TRUE(status) << "still running after " << name;
    EXPECT_EQ(*status, 0) << name;
    EXPECT_TRUE(logged("stopping on " + name)) << name;
    for (const pid_t group : groups)
      EXPECT_TRUE(waitFor([&] { return livingInGroup(group).empty(); })) << name << ": group " << group << " lives on";
  }
};

TEST_F(Stopping, ADownloadLeavesItsPartFileAndRecordForTheNextJob) {
  constexpr std::size_t SIZE = 400000, FIRST = 150000;
  writeFile(box / "v1", randomBytes(SIZE));
  RangeFixture server(box / "v1", box / "v1");
  startHelper();
  const json body = {{"url", server.url("/clip.mp4?stallfirst=" + std::to_string(FIRST))}, {"outDir", out().string()}};
  const std::string first = startJob(body);
  const fs::path part = out() / ".tavro-parts" / ("clip.mp4." + first + ".part");
  ASSERT_TRUE(waitFor([&] { return sizeOrZero(part) == FIRST; }));

  stop(SIGTERM, "SIGTERM");
  EXPECT_EQ(sizeOrZero(part), FIRST);
  EXPECT_TRUE(fs::exists(part.string() + ".resume"));

  helper.reset();
  startHelper();
  const FixtureStats before = server.stats();
  const json done = finished(startJob(body));
  ASSERT_EQ(done["status"], "done") << done.dump();
  EXPECT_TRUE(readFile(out() / "clip.mp4") == readFile(box / "v1"));
  EXPECT_EQ(server.stats().bodyBytesSent - before.bodyBytesSent, static_cast<std::int64_t>(SIZE - FIRST))
      << "the next job fetches only what the stopped one lacked";
}

TEST_F(Stopping, AYtDlpRunThatIgnoresTerminationEndsWithEverythingItStarted) {
  // yt-dlp, and the helper it starts in turn (as it starts ffmpeg), both
  // ignore SIGTERM: only the kill at the end of the wait reaches them.
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  writeFile(tools() / "behaviour", R"(case "$*" in
  *--version*) echo 2024.01.01 ;;
  *watch*) trap '' TERM
           ( while :; do sleep 0.05; done ) &
           touch "$here/started"
           while :; do sleep 0.05; done ;;
esac
)");
  web.server().Get("/page/watch", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html></html>", "text/html");
  });
  startHelper();
  startJob({{"url", web.url("/page/watch")}, {"outDir", out().string()}});
  ASSERT_TRUE(waitFor([&] { return fs::exists(tools() / "started"); }));
  const std::vector<pid_t> children = childrenOf(helper->pid());
  EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](pid_t child) { return livingInGroup(child).size() >= 2; }))
      << "yt-dlp and what it started, in one group";

  stop(SIGINT, "SIGINT");
}

TEST_F(Stopping, ACutStopsFfmpegAndKeepsTheDownload) {
  fs::remove(tools() / "ffmpeg");
  fs::create_symlink(fs::path(TAVRO_CONFIGURED_TOOLS_DIR) / "realtime-ffmpeg", tools() / "ffmpeg");
  makeClip(webFile("long.mp4"), 20);
  startHelper();
  const std::string id =
      startJob({{"url", web.url("/files/long.mp4")}, {"outDir", out().string()}, {"mode", "audio"}});
  const json cutting = waitForJob(id, [](const json& j) { return j["stage"] == "Taking out the sound" || isFinal(j); });
  ASSERT_EQ(cutting["stage"], "Taking out the sound") << cutting.dump();
  ASSERT_TRUE(waitFor([&] { return !childrenOf(helper->pid()).empty(); }));

  stop(SIGHUP, "SIGHUP");
  EXPECT_TRUE(readFile(out() / "long.mp4") == readFile(webFile("long.mp4")));
}

}  // namespace
}  // namespace tavro::test
