// Google Drive, Dropbox and WeTransfer jobs run through the runner in this
// process, with the service table pointed at a local web server: the addresses
// the helper builds, the titles it shows, and the files it ends with.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/config.h"
#include "jobs/fixture_web.h"
#include "jobs/helper_run.h"
#include "links/services.h"
#include "media/process.h"
#include "pipeline/runner.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the fixture services were asked.
struct Seen {
  // The Host header with its port, so tests compare it with host(name).
  std::string host;
  std::string target;  // path and query as sent
  std::string body;
  // Empty when the request has no X-CSRF-Token header.
  std::string csrf;
};

// Runs jobs in the test's own process against one local web server. JOBS, TOOLS and SERVICES are
// global, so SetUp points them at the fixture and TearDown puts the last two back. Handlers write
// seen_ on server threads while the test thread reads it.
class ServiceJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown waits on whatever is in JOBS, so jobs left by an earlier test in this process must
    // go first.
    locked([] { JOBS.clear(); });
    savedTools_ = TOOLS;
    TOOLS = box / "tools";  // empty: nothing here asks for a tool
    web.server().Get("/download", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      // Answered before the gate, so the refused job ends without a test having to open "drive".
      if (request.get_param_value("id") == "DENIED00000000") {
        response.status = 403;
        return;
      }
      // Holds the response until a test opens the gate, which gives it time to read the title the
      // job shows before a file name is known.
      web.gates().pass("drive");
      // The address ends in /download, so this header is the one place the name "Drive Clip.mp4"
      // can come from.
      response.set_header("Content-Disposition", "attachment; filename=\"Drive Clip.mp4\"");
      response.set_content("drive bytes", "video/mp4");
    });
    // Sends no Content-Disposition, so the file's name has to come from the link's path. A path
    // ending in /page gets HTML with status 200: a sign-in page where the file should be.
    web.server().Get("/s/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      if (request.path.ends_with("/page")) return response.set_content("<html>Sign in</html>", "text/html");
      web.gates().pass("dropbox");
      response.set_content("dropbox bytes", "video/mp4");
    });
    // The token a transfer request must send back. This page is not recorded, so seen() holds just
    // the API call.
    web.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"(<head><meta name="csrf-token" content="tok-1"></head>)", "text/html");
    });
    // The id is matched inside the path: /api/v4/transfers/GONE/download contains "/GONE/" and
    // gets 404.
    web.server().Post("/api/v4/transfers/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      if (request.path.find("/GONE/") != std::string::npos) {
        response.status = 404;
        return;
      }
      // web.url() runs when the request comes in, after the server has its port.
      response.set_content(json{{"direct_link", web.url("/files/pack.zip")}}.dump(), "application/json");
    });
    web.start();
    // These names all lead to the same local server, so the Host header is what tells which one a
    // job asked for.
    SERVICES.DRIVE_HOSTS = {"drive.localhost"};
    SERVICES.DRIVE_DOWNLOAD_HOST = "drive-files.localhost";
    SERVICES.DROPBOX_HOSTS = {"dropbox.localhost"};
    SERVICES.WETRANSFER_HOSTS = {"wetransfer.localhost"};
    SERVICES.WETRANSFER_SHORT_HOSTS = {};
    SERVICES.WETRANSFER_WEB_HOST = "wetransfer.localhost";
    SERVICES.scheme = "http";
    // Has to follow web.start(), which settles the port.
    SERVICES.port = std::to_string(web.port());
  }

  void TearDown() override {
    // Comes before the wait: a test that failed early may have left a job held at a gate, and that
    // job could not end.
    web.gates().openAll();
    // Job threads outlive nothing they use: every job ends before the table and folders go.
    EXPECT_TRUE(waitFor([] {
      return locked([] {
        for (const auto& [id, job] : JOBS)
          if (job->status == "queued" || job->status == "working") return false;
        return true;
      });
    }));
    SERVICES = realServices();
    TOOLS = savedTools_;
  }

  void record(const httplib::Request& request) {
    std::string target = request.path;
    // cpp-httplib keeps the query only as parsed items; the raw target shows their order.
    if (const auto query = request.target.find('?'); query != std::string::npos)
      target += request.target.substr(query);
    // Server threads can record at the same time when jobs run side by side.
    std::lock_guard guard(mutex_);
    seen_.push_back({request.get_header_value("Host"), target, request.body,
                     request.get_header_value("X-CSRF-Token")});
  }
  // Returns a copy made under the lock, so a test can index it while handlers still append.
  std::vector<Seen> seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }

  // Registers the job before starting it, so TearDown finds it in JOBS even if the test stops
  // early. Returns while the job is still running.
  JobPtr launch(const std::string& url, const fs::path& out) {
    auto job = std::make_shared<Job>(url, out);
    registerJob(job);
    start(job);
    return job;
  }
  // Builds the whole JSON under the lock, so its fields belong to one moment.
  static json snapshot(const JobPtr& job) {
    return locked([&] { return job->json(); });
  }
  // Polls until the job is final. If the wait runs out, it returns the last snapshot, and the
  // caller's status check then fails and shows where the job stood.
  static json finished(const JobPtr& job) {
    json last;
    waitFor([&] {
      last = snapshot(job);
      return isFinal(last);
    });
    return last;
  }
  std::string host(const std::string& name) const { return name + ":" + std::to_string(web.port()); }

  // Declared before web, whose folder lies inside it, so it is built first and destroyed last.
  Sandbox box;
  FixtureWeb web{box / "web"};

 private:
  fs::path savedTools_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(ServiceJobs, DriveFileIsFetchedFromTheDownloadHostAndNamedByTheResponse) {
  const auto job = launch("http://" + host("drive.localhost") + "/file/d/1AbCdEfGhIjKlMn_-x/view?usp=sharing",
                          box / "out");
  // One waiter means the request has arrived and its answer is held back, so the title read next
  // is the provisional one.
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("drive") == 1; }));
  EXPECT_EQ(snapshot(job)["title"], "Google Drive file");

  web.gates().open("drive");
  const json done = finished(job);
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["title"], "Drive Clip");
  EXPECT_EQ(done["files"], json::array({(box / "out/Drive Clip.mp4").string()}));
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].host, host("drive-files.localhost"));
  // The id is taken from between /file/d/ and /view, and the link's own usp=sharing is dropped.
  // Comparing the raw query also fixes the order of its items.
  EXPECT_EQ(seen()[0].target, "/download?id=1AbCdEfGhIjKlMn_-x&export=download&confirm=t");
}

TEST_F(ServiceJobs, DropboxLinkIsRewrittenToRawAndKeepsItsTitleUntilTheResponse) {
  const std::string base = "http://" + host("dropbox.localhost") + "/s/";
  // dl=0 goes, x=1 stays and raw=1 is added at the end, which gives ?x=1&raw=1.
  const auto held = launch(base + "abc/clip.mp4?x=1&dl=0", box / "one");
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("dropbox") == 1; }));
  EXPECT_EQ(snapshot(held)["title"], "Dropbox file");
  web.gates().open("dropbox");
  const json done = finished(held);
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["title"], "clip");
  EXPECT_EQ(done["files"], json::array({(box / "one/clip.mp4").string()}));
  EXPECT_EQ(test::readFile(box / "one/clip.mp4"), "dropbox bytes");

  // The gate stays open, so these two jobs are not held. An existing raw=1 is kept without being
  // doubled, and a link with no query gains ?raw=1.
  const auto already = launch(base + "def/raw.mp4?raw=1&dl=0", box / "two");
  const auto bare = launch(base + "ghi/bare.mp4", box / "three");
  EXPECT_EQ(finished(already)["status"], "done");
  EXPECT_EQ(finished(bare)["status"], "done");

  std::vector<std::string> targets;
  for (const auto& s : seen()) {
    EXPECT_EQ(s.host, host("dropbox.localhost"));
    targets.push_back(s.target);
  }
  // The last two jobs run at the same time, so their requests may arrive in either order.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/s/abc/clip.mp4?x=1&raw=1", "/s/def/raw.mp4?raw=1",
                                               "/s/ghi/bare.mp4?raw=1"}));
}

TEST_F(ServiceJobs, WeTransferLinkGoesThroughTheTransferApiToItsFiles) {
  const fs::path makeZip = fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py";
  // Packed with shot 2 first, while the job is expected to list shot 1 first. The archive must
  // exist before the launch, since the job downloads it from this folder.
  ASSERT_EQ(run(nullptr, makeZip, {(web.folder() / "pack.zip").string(), "shot 2.mov=b", "shot 1.mp4=a"}).code, 0);
  // The three parts after /downloads/ are told apart below: TID123 goes into the API path, RCP9
  // becomes recipient_id and HASH456 becomes security_hash.
  const auto job = launch("http://" + host("wetransfer.localhost") + "/downloads/TID123/RCP9/HASH456", box / "out");
  const json done = finished(job);
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["title"], "pack");
  EXPECT_EQ(done["files"],
            json::array({(box / "out/pack/shot 1.mp4").string(), (box / "out/pack/shot 2.mov").string()}));
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].host, host("wetransfer.localhost"));
  EXPECT_EQ(seen()[0].target, "/api/v4/transfers/TID123/download");
  // Compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(json::parse(seen()[0].body),
            json({{"intent", "entire_transfer"}, {"security_hash", "HASH456"}, {"recipient_id", "RCP9"}}));
  EXPECT_EQ(seen()[0].csrf, "tok-1");
}


TEST_F(ServiceJobs, ServiceFailuresEndTheJobWithTheirOwnWordsAndProvisionalTitles) {
  struct Case {
    std::string link;
    std::string error;
    // nullopt means the job's JSON must have no title key at all.
    std::optional<std::string> title;
  };
  // The folder link is refused with no title set, while the other three fail after their service's
  // provisional title is in place. The GONE link has two parts, an id and a hash, with no
  // recipient.
  const std::vector<Case> cases = {
      {"http://" + host("drive.localhost") + "/file/d/DENIED00000000/view",
       "That link isn't public, or it has expired (403).", "Google Drive file"},
      {"http://" + host("drive.localhost") + "/drive/folders/1AbCdEfGhIjKlMn",
       "That's a Google Drive folder. Open it and copy the link of each video instead.", std::nullopt},
      {"http://" + host("dropbox.localhost") + "/s/xyz/page?dl=0",
       "Dropbox didn't send the file. Check the link allows anyone with it to view.", "Dropbox file"},
      {"http://" + host("wetransfer.localhost") + "/downloads/GONE/HASH", "That WeTransfer has expired or been deleted.",
       "WeTransfer"},
  };
  std::vector<JobPtr> jobs;
  // Launched together, each into its own folder. None of these links reaches a gate, so nothing
  // has to be opened for them to end.
  for (std::size_t i = 0; i < cases.size(); ++i) jobs.push_back(launch(cases[i].link, box / std::to_string(i)));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].link);
    const json failed = finished(jobs[i]);
    EXPECT_EQ(failed["status"], "error");
    EXPECT_EQ(failed["stage"], "Failed");
    EXPECT_EQ(failed["error"], cases[i].error);
    if (cases[i].title)
      EXPECT_EQ(failed["title"], *cases[i].title);
    else
      EXPECT_FALSE(failed.contains("title"));
    EXPECT_EQ(failed["files"], json::array());
  }
}

}  // namespace
}  // namespace tavro::test
