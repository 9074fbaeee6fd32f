/*
 * Builds a private home, tools folder and short clip for a test, then runs the helper as a
 * separate process and talks to it over HTTP on loopback. The constructor only prepares files, so
 * a test can still swap tools or add web files before startHelper. Calls carry the token that
 * startHelper reads, so they come after it; jobs are then followed by polling until their status
 * is final.
 */
#include "jobs/helper_run.h"

#include "support/media_fixtures.h"
#include "support/wait_for.h"

namespace tavro::test {

namespace fs = std::filesystem;

bool isFinal(const nlohmann::json& job) {
  const std::string status = job.value("status", "");
  return status == "done" || status == "error" || status == "cancelled";
}

// to_string writes six decimals, so 2 becomes "2.000000" in both sources, which gives picture and
// tone the same length.
void makeClip(const fs::path& file, double seconds) {
  const std::string t = std::to_string(seconds);
  makeMedia(file, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + t, "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=" + t, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                   "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
}

HelperRun::HelperRun() {
  linkSystemMediaTools(tools());
  fs::create_directories(supportDir());
  // A fresh update marker keeps the automatic yt-dlp update (5 s after start) quiet.
  writeFile(supportDir() / "ytdlp-updated", "recent");
  makeClip(webFile("clip.mp4"), 2);
}

void HelperRun::startHelper() {
  // A second start keeps the running web server, so links made earlier still hold.
  if (web.port() == 0) web.start();
  HelperOptions options;
  options.env = {{"HOME", (box / "home").string()},
                 {"TAVRO_PORT", std::to_string(port)},
                 {"TAVRO_TOOLS", tools().string()},
                 {"PATH", "/usr/bin:/bin"}};
  options.user = user;
  if (user) {
    // The build folder may be closed to that user (a checkout in a private
    // temporary folder): it runs a copy from the sandbox it was given.
    const std::filesystem::path copy = box / "bin" / options.program.filename();
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(options.program, copy, std::filesystem::copy_options::overwrite_existing);
    options.program = copy;
  }
  // On a restart the new process object is created before the old one is released, and both use
  // the same port, so the old helper must have ended by then.
  helper = std::make_unique<HelperProcess>(options);
  ASSERT_TRUE(helper->waitForMessage("listening on 127.0.0.1 port " + std::to_string(port)))
      << "the helper did not start listening";
  // Read only after the listening line, and again on each start.
  token = readFile(supportDir() / "token");
  ASSERT_EQ(token.size(), 64u);
}

Answer HelperRun::call(const std::string& method, const std::string& target, const std::string& body) {
  return roundTrip(port, Call{method, target, {{"Host", hostFor(port)}, {"x-tavro-token", token}}, body});
}

std::string HelperRun::startJob(const nlohmann::json& body) {
  const Answer answer = call("POST", "/tavro", body.dump());
  // ASSERT can't be used in a function that returns a value, so after a refused post the test
  // still goes on, with whatever id the answer holds or "".
  EXPECT_EQ(answer.status, 200) << answer.payload;
  return answer.body.value("id", "");
}

nlohmann::json HelperRun::job(const std::string& id) { return call("GET", "/job?id=" + id).body; }

nlohmann::json HelperRun::waitForJob(const std::string& id, const std::function<bool(const nlohmann::json&)>& ready,
                                     std::chrono::milliseconds deadline) {
  nlohmann::json last;
  waitFor(
      [&] {
        last = job(id);
        return ready(last);
      },
      deadline);
  return last;
}

nlohmann::json HelperRun::finished(const std::string& id) {
  // On a timeout waitForJob returns the last state it saw, so the status has to be checked again
  // here.
  const auto last = waitForJob(id, isFinal);
  EXPECT_TRUE(isFinal(last)) << last.dump();
  return last;
}

std::optional<std::string> HelperRun::logged(const std::string& message, std::chrono::milliseconds deadline) {
  return helper->waitForMessage(message, deadline);
}

bool HelperRun::anyLogContains(const std::string& text) {
  for (const auto& line : helper->lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tavro::test
