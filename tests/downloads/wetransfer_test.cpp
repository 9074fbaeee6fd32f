/*
 * Drives viaWeTransfer against a local HTTP server that plays the home page, the short-link
 * redirect, the transfer API and the file host at once. The fixture points the global SERVICES at
 * that server and puts the real values back afterwards. Tests steer the answers through homeUp,
 * apiStatus and apiBody, then check the order of requests, the last API call, the job's fields and
 * the files on disk.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/config.h"
#include "downloads/wetransfer.h"
#include "jobs/acquire_error.h"
#include "links/services.h"
#include "support/local_server.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// What the transfer API saw of the last call.
struct ApiCall {
  std::string transfer;
  nlohmann::json body;
  // Holds only the headers that were present, so a test can tell a missing header from an empty
  // one.
  std::map<std::string, std::string> headers;
};

class WeTransfer : public ::testing::Test {
 protected:
  WeTransfer() {
    fs::create_directories(out);
    auto& s = local.server();
    s.Get("/", [this](const httplib::Request&, httplib::Response& response) {
      record("/");
      if (!homeUp) {
        // Promises a body and hangs up: the page cannot be loaded.
        response.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      response.set_header("Set-Cookie", "wt_session=s1; Path=/");
      response.set_content(R"(<head><meta name="csrf-token" content="tok123"></head>)", "text/html");
    });
    s.Get("/t-short", [this](const httplib::Request&, httplib::Response& response) {
      record("/t-short");
      // No route serves this target: what matters is the address the redirect names, not a page
      // behind it.
      response.set_redirect(local.url("/downloads/TID/RID/HASH"));
    });
    s.Get("/elsewhere", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>", "text/html"); });
    s.Post(R"(/api/v4/transfers/([^/]+)/download)", [this](const httplib::Request& request, httplib::Response& response) {
      // Must come before the guard below: record() locks the same non-recursive mutex.
      record("api");
      std::lock_guard guard(mutex);
      call.transfer = request.matches[1];
      // With exceptions off, a malformed body becomes a discarded value and fails the test's
      // comparison instead of throwing on a server thread.
      call.body = nlohmann::json::parse(request.body, nullptr, false);
      for (const char* name : {"Content-Type", "X-Requested-With", "User-Agent", "X-CSRF-Token", "Cookie"})
        if (request.has_header(name)) call.headers[name] = request.get_header_value(name);
      response.status = apiStatus;
      response.set_content(apiBody, "application/json");
    });
    s.Get("/files/clip.mp4", [](const httplib::Request&, httplib::Response& r) { r.set_content("movie", "video/mp4"); });
    s.Get("/files/page", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>", "text/html"); });
    // Reads the archive when it is asked for, because the test builds it after the server has
    // started.
    s.Get("/files/pack.zip", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(test::readFile(sandbox / "pack.zip"), "application/zip");
    });
    local.start();
    SERVICES.WETRANSFER_HOSTS = {"127.0.0.1", "localhost"};
    // Both names reach this one server, so the host in a link alone decides whether it counts as a
    // short link.
    SERVICES.WETRANSFER_SHORT_HOSTS = {"localhost"};
    SERVICES.WETRANSFER_WEB_HOST = "127.0.0.1";
    SERVICES.scheme = "http";
    SERVICES.port = std::to_string(local.port());
    apiBody = nlohmann::json{{"direct_link", local.url("/files/clip.mp4")}}.dump();
  }
  // SERVICES is global, so without this later tests in the process would be sent to a server that
  // is gone.
  ~WeTransfer() override { SERVICES = realServices(); }

  void record(const std::string& what) {
    std::lock_guard guard(mutex);
    requests.push_back(what);
  }
  // Turns an AcquireError into its message. Any other exception escapes and fails the test, and
  // the fallback text matches none of the expected messages.
  std::string failureOf(const std::string& link) {
    try {
      viaWeTransfer(job, link);
    } catch (const AcquireError& error) {
      return error.msg;
    }
    return "(no failure)";
  }

  test::Sandbox sandbox;
  fs::path out = sandbox / "out";
  JobPtr job = std::make_shared<Job>("link", out);
  // Guards requests and call, which the handlers fill on the server's threads.
  std::mutex mutex;
  std::vector<std::string> requests;
  ApiCall call;
  bool homeUp = true;
  int apiStatus = 200;
  std::string apiBody;
  // Declared last so that it is destroyed first, before the members its handlers reach through
  // this.
  test::LocalServer local;
};

TEST_F(WeTransfer, FullLinkGoesStraightToTheApiWithTokenAndCookies) {
  viaWeTransfer(job, local.url("/downloads/TID/HASH"));
  EXPECT_EQ(requests, (std::vector<std::string>{"/", "api"}));
  EXPECT_EQ(call.transfer, "TID");
  EXPECT_EQ(call.body, (nlohmann::json{{"intent", "entire_transfer"}, {"security_hash", "HASH"}}));
  // The cookie goes back as name and value only, without the Path attribute the home page set.
  EXPECT_EQ(call.headers, (std::map<std::string, std::string>{{"Content-Type", "application/json"},
                                                              {"X-Requested-With", "XMLHttpRequest"},
                                                              {"User-Agent", BROWSER_UA},
                                                              {"X-CSRF-Token", "tok123"},
                                                              {"Cookie", "wt_session=s1"}}));
  locked([&] {
    EXPECT_EQ(job->files, std::vector<std::string>{(out / "clip.mp4").string()});
    EXPECT_EQ(job->title, "clip");
  });
  EXPECT_EQ(test::readFile(out / "clip.mp4"), "movie");
}

TEST_F(WeTransfer, ShortLinkIsResolvedAndCarriesTheRecipient) {
  // A home page that fails to load is not fatal: it is still tried, and the API call then goes out
  // without a CSRF token.
  homeUp = false;
  viaWeTransfer(job, "http://localhost:" + std::to_string(local.port()) + "/t-short");
  EXPECT_EQ(requests, (std::vector<std::string>{"/t-short", "/", "api"}));
  EXPECT_EQ(call.transfer, "TID");
  // Three parts after /downloads/ are transfer, recipient and hash, so TID/RID/HASH adds
  // recipient_id, while TID/HASH leaves it out.
  EXPECT_EQ(call.body,
            (nlohmann::json{{"intent", "entire_transfer"}, {"security_hash", "HASH"}, {"recipient_id", "RID"}}));
  EXPECT_FALSE(call.headers.contains("X-CSRF-Token"));
  EXPECT_TRUE(fs::exists(out / "clip.mp4"));
}

TEST_F(WeTransfer, LinksThatNameNoTransfer) {
  const std::string message =
      "That WeTransfer link doesn't point to a transfer. Use the download link from the email or the \"Copy link\" "
      "button.";
  EXPECT_EQ(failureOf(local.url("/elsewhere")), message);
  // One part after /downloads/ gives no hash, and the next link shows that the path is matched
  // case-sensitively.
  EXPECT_EQ(failureOf(local.url("/downloads/TID")), message);
  EXPECT_EQ(failureOf(local.url("/Downloads/TID/HASH")), message);
  EXPECT_FALSE(std::count(requests.begin(), requests.end(), "api"));
  // The job has its title even though every link above was refused.
  EXPECT_EQ(locked([&] { return job->title; }), "WeTransfer");
}

TEST_F(WeTransfer, ApiRefusals) {
  const std::string notGiven = "). It may have expired, or WeTransfer changed how downloads work.";
  struct Case { int status; std::string body; std::string message; };
  // A 200 without a string in direct_link is refused like a 403, with the status in the message;
  // 404 and 410 share their own wording.
  for (const auto& c : {Case{403, "{}", "WeTransfer didn't give Quorvel the download (403" + notGiven},
                        Case{200, R"({"other":1})", "WeTransfer didn't give Quorvel the download (200" + notGiven},
                        Case{200, "not json", "WeTransfer didn't give Quorvel the download (200" + notGiven},
                        Case{200, R"({"direct_link":42})", "WeTransfer didn't give Quorvel the download (200" + notGiven},
                        Case{404, "{}", "That WeTransfer has expired or been deleted."},
                        Case{410, "{}", "That WeTransfer has expired or been deleted."}}) {
    apiStatus = c.status;
    apiBody = c.body;
    EXPECT_EQ(failureOf(local.url("/downloads/TID/HASH")), c.message) << c.status << " " << c.body;
  }
  // The loop above ends on 410, which would otherwise hide the web page check.
  apiStatus = 200;
  apiBody = nlohmann::json{{"direct_link", local.url("/files/page")}}.dump();
  EXPECT_EQ(failureOf(local.url("/downloads/TID/HASH")), "WeTransfer sent a web page instead of the files.");
  // The link itself stays valid, so the failure comes from connecting to the service. Only the
  // start of the message is compared, as the rest depends on the system.
  SERVICES.port = "1";
  EXPECT_TRUE(failureOf(local.url("/downloads/TID/HASH")).starts_with("Couldn't reach 127.0.0.1: "));
}

TEST_F(WeTransfer, ZipTransferIsUnpacked) {
  test::writeFile(sandbox / "src" / "a.mov", "a");
  test::writeFile(sandbox / "src" / "notes.txt", "n");
  // Changing into src first keeps the entry names relative, so a.mov sits at the top of the
  // archive.
  const std::string zip = "cd '" + (sandbox / "src").string() + "' && zip -q -r '" + (sandbox / "pack.zip").string() + "' .";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  apiBody = nlohmann::json{{"direct_link", local.url("/files/pack.zip")}}.dump();
  viaWeTransfer(job, local.url("/downloads/TID/HASH"));
  // The files land in a folder named after the archive, and notes.txt is not listed among the
  // job's files.
  locked([&] { EXPECT_EQ(job->files, std::vector<std::string>{(out / "pack" / "a.mov").string()}); });
}

}  // namespace
}  // namespace tavro
