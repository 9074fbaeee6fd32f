/*
 * Runs whole downloads against an HTTP server on this machine and checks what a user would see:
 * the path and bytes of the saved file, the job's stage, title and percent, or the sentence a
 * failure ends with. A test registers its handlers, starts the server and then downloads. Where a
 * test must act in mid-transfer, the download runs on a second thread while the handler holds back
 * the second half of the body. Two atomic flags steer that handler, and job fields are read
 * through locked() because the download writes them from its own thread.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

#include "base/config.h"
#include "downloads/stream_download.h"
#include "jobs/acquire_error.h"
#include "support/acquire_failure.h"
#include "support/local_server.h"
#include "support/quick_retries.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;
using test::readFile;

// Handed to the download by the caller and expected back word for word when the answer turns out
// to be a web page.
const std::string HTML_MEANS = "That link opened a web page, not a video file.";

class StreamDownload : public ::testing::Test {
 protected:
  // The folder has to exist even if nothing is saved, because fs::is_empty throws on a missing
  // path.
  StreamDownload() { fs::create_directories(out); }
  // Lets every stalled handler return before the server is stopped and joined.
  ~StreamDownload() override { release = true; }

  JobPtr newJob() { return std::make_shared<Job>("link", out); }

  // Sends `first`, waits until the test resumes it, then sends `rest`.
  void serveInTwoParts(const std::string& path, std::string first, std::string rest, bool withLength) {
    // The offset counts the body bytes already sent, so 0 means the first call. An empty `first`
    // would leave it at 0 and `rest` would never be reached.
    auto provider = [this, first, rest, withLength](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(first.data(), first.size());
      // The limit matters when an ASSERT leaves a test early: the std::async future blocks in its
      // destructor before the fixture can set `release`. After ten seconds the handler sends
      // `rest` anyway, so that wait ends.
      test::waitFor([&] { return release.load() || resume.load(); }, 10s);
      if (release.load()) return false;
      if (!sink.write(rest.data(), rest.size())) return false;
      // A chunked body has no length to count down, so the end must be signalled. With a length,
      // the server stops asking once the promised bytes are written.
      if (!withLength) sink.done();
      return true;
    };
    // Captures by value, since the handler runs long after this function's arguments are gone.
    local.server().Get(path, [=](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"clip.mp4\"");
      if (withLength)
        response.set_content_provider(first.size() + rest.size(), "video/mp4",
                                      [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                        // The length asked for is ignored: a call writes one whole
                                        // part.
                                        return provider(offset, sink);
                                      });
      else
        response.set_chunked_content_provider("video/mp4", provider);
    });
  }

  test::Sandbox sandbox;
  fs::path out = sandbox / "out";
  // Set only on teardown, whereas `resume` is set by a test. Server threads read both, hence the
  // atomics.
  std::atomic<bool> release = false;
  std::atomic<bool> resume = false;
  // Declared last so that it is destroyed first, while the flags its handlers read still exist.
  test::LocalServer local;
};

TEST_F(StreamDownload, RefusedAnswersFailWithTheirSentenceAndLeaveNoPartFile) {
  auto status = [](int code, std::string type = "text/plain") {
    return [code, type](const httplib::Request&, httplib::Response& response) {
      response.status = code;
      response.set_content("nope", type);
    };
  };
  // An HTML error page must be reported by its status, not as a web page opened by mistake.
  local.server().Get("/404", status(404, "text/html"));
  local.server().Get("/401", status(401));
  local.server().Get("/403", status(403));
  local.server().Get("/500", status(500));
  local.server().Get("/signin", status(200, "text/html; charset=utf-8"));
  // The media type has to match whatever its case.
  local.server().Get("/SIGNIN", status(200, "TEXT/HTML"));
  // The redirect itself looks harmless; only the page it leads to shows that this is no file.
  local.server().Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/signin"); });
  local.start();
  struct Case { const char* path; std::string message; };
  for (const auto& c : {Case{"/404", "That file isn't there any more (404)."},
                        Case{"/401", "That link isn't public, or it has expired (401)."},
                        Case{"/403", "That link isn't public, or it has expired (403)."},
                        Case{"/500", "The server said 500."},
                        Case{"/moved", HTML_MEANS},
                        Case{"/SIGNIN", HTML_MEANS}}) {
    EXPECT_EQ(failureOf([&] { downloadWith(newJob(), local.url(c.path), HTML_MEANS, test::quickRetries()); }), c.message)
        << c.path;
  }
  // A refused answer must not even leave the folder for part files behind.
  EXPECT_FALSE(fs::exists(out / ".tavro-parts"));
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(StreamDownload, SavesTheFileUnderItsSuggestedName) {
  // The handler runs on a server thread, so what it records needs an atomic or the mutex.
  std::atomic<int> browserAgents = 0;
  std::mutex seenMutex;
  std::string seenHeaders;
  std::string seenEncoding;
  local.server().Get("/files/notes.txt", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("User-Agent") == BROWSER_UA) ++browserAgents;
    std::lock_guard guard(seenMutex);
    seenHeaders = request.get_header_value("User-Agent") + "|" + request.get_header_value("Referer");
    seenEncoding = request.get_header_value("Accept-Encoding");
    response.set_content("plain text is a file too", "text/plain");
  });
  local.server().Get("/get", [](const httplib::Request&, httplib::Response& response) {
    // The extended filename* wins over the plain one, and its percent escapes are decoded: %C3%A9
    // becomes the two bytes of é and %20 a space.
    response.set_header("Content-Disposition", "attachment; filename=\"fallback.mov\"; filename*=UTF-8''caf%C3%A9%20cut.mov");
    response.set_content("movie", "application/octet-stream");
  });
  local.server().Get("/empty/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/octet-stream");
  });
  local.server().Get("/hop", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/files/notes.txt"); });
  local.start();

  const JobPtr job = newJob();
  EXPECT_EQ(download(job, local.url("/files/notes.txt"), HTML_MEANS), out / "notes.txt");
  EXPECT_EQ(readFile(out / "notes.txt"), "plain text is a file too");
  EXPECT_EQ(browserAgents.load(), 1);
  // The title is the file name without its extension.
  EXPECT_EQ(locked([&] { return job->title; }), "notes");
  EXPECT_EQ(locked([&] { return job->stage; }), "Downloading");

  EXPECT_EQ(download(newJob(), local.url("/get"), HTML_MEANS), out / "caf\xC3\xA9 cut.mov");
  // A trailing "/" does not hide the last path component.
  EXPECT_EQ(download(newJob(), local.url("/empty/"), HTML_MEANS), out / "empty");
  // An empty body is a finished download, not a failure.
  EXPECT_EQ(fs::file_size(out / "empty"), 0u);
  // Without a header the name comes from where the link led, not the link asked for.
  EXPECT_EQ(download(newJob(), local.url("/hop"), HTML_MEANS), out / "notes 2.txt");
  // The lower-case name still replaces the default User-Agent, and both headers must survive the
  // redirect, as only the final handler records them.
  EXPECT_EQ(download(newJob(), local.url("/hop"), HTML_MEANS, {{"user-agent", "Custom"}, {"Referer", "r"}}),
            out / "notes 3.txt");
  std::lock_guard guard(seenMutex);
  EXPECT_EQ(seenHeaders, "Custom|r");
  // Only the file's own bytes are asked for.
  EXPECT_EQ(seenEncoding, "identity");
}

TEST_F(StreamDownload, NamesStayInsideTheOutputFolderAndNeverReplaceFiles) {
  local.server().Get("/climb", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"../../x\"");
    response.set_content("climber", "application/octet-stream");
  });
  local.server().Get("/clip", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=clip.mp4");
    response.set_content("clip", "video/mp4");
  });
  serveInTwoParts("/slow", "first", "second", true);
  local.start();

  // In "../../x" both slashes become "-", giving "..-..-x", and "_" goes in front so the name does
  // not start with a dot.
  EXPECT_EQ(download(newJob(), local.url("/climb"), HTML_MEANS), out / "_..-..-x");
  EXPECT_EQ(download(newJob(), local.url("/clip"), HTML_MEANS), out / "clip.mp4");
  EXPECT_EQ(download(newJob(), local.url("/clip"), HTML_MEANS), out / "clip 2.mp4");

  // A file that appears under the chosen name while the download runs is kept.
  fs::remove(out / "clip.mp4");
  // Both names must be free again, so that the slow download can start out as clip.mp4 and end as
  // "clip 2.mp4".
  fs::remove(out / "clip 2.mp4");
  const JobPtr job = newJob();
  auto running = std::async(std::launch::async, [&] { return download(job, local.url("/slow"), HTML_MEANS); });
  ASSERT_TRUE(test::waitFor([&] { return locked([&] { return job->stage; }) == "Downloading"; }));
  test::writeFile(out / "clip.mp4", "someone else's");
  // Resumed only after the other file is written, so the name is certain to be taken when the
  // transfer finishes.
  resume = true;
  EXPECT_EQ(running.get(), out / "clip 2.mp4");
  EXPECT_EQ(readFile(out / "clip.mp4"), "someone else's");
  EXPECT_EQ(readFile(out / "clip 2.mp4"), "firstsecond");
}

TEST_F(StreamDownload, UnknownLengthShowsTheGrowingSize) {
  // 1500 bytes show as "1.5 kB", so a kB is 1000 bytes here. With no total to divide by, the
  // percent stays 0, even at the end.
  serveInTwoParts("/live", std::string(1500, 'a'), std::string(2500, 'b'), false);
  local.start();
  const JobPtr job = newJob();
  auto running = std::async(std::launch::async, [&] { return download(job, local.url("/live"), HTML_MEANS); });
  EXPECT_TRUE(test::waitFor([&] { return locked([&] { return job->stage; }) == "Downloading 1.5 kB"; }));
  EXPECT_EQ(locked([&] { return job->percent; }), 0);
  resume = true;
  EXPECT_EQ(fs::file_size(running.get()), 4000u);
  EXPECT_EQ(locked([&] { return job->percent; }), 0);
}

TEST_F(StreamDownload, CancelEndsAStalledTransferAndKeepsThePartFile) {
  serveInTwoParts("/stall", std::string(64 * 1024, 'x'), "never sent", true);
  local.start();
  const JobPtr job = newJob();
  auto running = std::async(std::launch::async, [&] {
    return failureOf([&] { download(job, local.url("/stall"), HTML_MEANS); });
  });
  ASSERT_TRUE(test::waitFor([&] { return locked([&] { return job->stage; }) == "Downloading"; }));
  // The flag and the cancel are set under one lock, so no other holder of it sees one without the
  // other.
  locked([&] {
    job->cancelled = true;
    job->task->cancel();
  });
  // Five seconds is less than the ten the handler would stall, so a result in time comes from the
  // cancel and not from the rest arriving.
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get(), "Cancelled");
  // A part file is named after the final file plus the job's id, which keeps two jobs for the same
  // name apart.
  EXPECT_TRUE(fs::exists(out / ".tavro-parts" / ("clip.mp4." + job->id + ".part")));
  EXPECT_FALSE(fs::exists(out / "clip.mp4"));
  // The transfer is over: a late cancel finds nothing to stop and returns at once.
  locked([&] { job->task->cancel(); });
}

TEST_F(StreamDownload, BrokenTransfersAndUnwritableFolders) {
  local.server().Get("/drop", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100000, "video/mp4", [](size_t, size_t, httplib::DataSink& sink) {
      // Promises 100000 bytes but sends 13, on a repeated request as well, so retrying cannot
      // complete the file.
      sink.write("only a little", 13);
      return false;  // closes the connection with most of the body missing
    });
  });
  local.server().Get("/clip.mp4", [](const httplib::Request&, httplib::Response& r) { r.set_content("c", "video/mp4"); });
  local.start();

  const JobPtr job = newJob();
  const std::string dropped =
      failureOf([&] { downloadWith(job, local.url("/drop"), HTML_MEANS, test::quickRetries()); });
  EXPECT_TRUE(dropped.starts_with("The download stopped: ")) << dropped;
  // Some reason must follow the fixed opening words.
  EXPECT_GT(dropped.size(), std::string("The download stopped: ").size());
  // The type gives the name its extension, the part file too.
  EXPECT_TRUE(fs::exists(out / ".tavro-parts" / ("drop.mp4." + job->id + ".part")));

  // A folder cannot be created beneath a plain file, whoever runs the test.
  test::writeFile(sandbox / "a-file", "not a folder");
  std::vector<fs::path> unwritable = {sandbox / "a-file" / "out"};
  // Root ignores permission bits, so the locked folder would be writable and the case would fail.
  if (::geteuid() != 0) {
    fs::create_directories(sandbox / "locked");
    // Without the write bit the folder can be listed and entered, but nothing can be created in
    // it.
    fs::permissions(sandbox / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    unwritable.push_back(sandbox / "locked");
  }
  for (const auto& dir : unwritable) {
    const auto lockedOut = std::make_shared<Job>("link", dir);
    EXPECT_EQ(failureOf([&] { download(lockedOut, local.url("/clip.mp4"), HTML_MEANS); }),
              "Can't write to " + dir.string() + ".");
  }
  // Nothing normally listens on port 1, so the connection is refused. That failure opens with the
  // same words as a transfer cut off midway; rfind from position 0 tests just the start.
  EXPECT_EQ(failureOf([&] { downloadWith(newJob(), "http://127.0.0.1:1/clip.mp4", HTML_MEANS, test::quickRetries()); }).rfind(
                "The download stopped: ", 0),
            0u);
}

}  // namespace
}  // namespace tavro
