// Links and servers as they come in daily work, against the built helper:
// short links that redirect, files named only by their type, links pasted
// with Unicode spaces or a capital scheme, and cancels that land early.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jobs/helper_run.h"
#include "media/process.h"
#include "support/task_limit.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> filesOf(const json& job) { return job.value("files", std::vector<std::string>{}); }

void redirect(httplib::Server& server, const std::string& from, const std::string& to) {
  server.Get(from, [to](const httplib::Request&, httplib::Response& response) { response.set_redirect(to, 302); });
}

TEST_F(HelperRun, FilesAreNamedAfterWhereTheLinkEndsAndGetTheirTypesExtension) {
  auto& s = web.server();
  const std::string clip = readFile(webFile("clip.mp4"));
  const auto serve = [&s, clip](const std::string& path, const std::string& type) {
    s.Get(path, [clip, type](const httplib::Request&, httplib::Response& response) {
      response.set_content(clip, type.c_str());
    });
  };
  redirect(s, "/short/abc", "/files/clip.mp4");
  redirect(s, "/chain/1", "/chain/2");
  redirect(s, "/chain/2", "/chain/3");
  redirect(s, "/chain/3", "/media/final.mp4/");
  serve("/media/final.mp4/", "video/mp4");
  redirect(s, "/short/xyz.mp4", "/");
  serve("/", "video/mp4");
  serve("/as/take", "video/quicktime");
  serve("/as/tune", "audio/mpeg");
  fs::copy_file(webFile("clip.mp4"), webFile("footage"));
  serve("/get.php", "video/mp4");
  // 70 CJK characters (210 bytes) and ".mp4": more than a name may hold.
  const std::string han = "%E6%98%A0";  // U+6620
  std::string encoded, kept;
  for (int i = 0; i < 70; ++i) encoded += han;
  for (int i = 0; i < 65; ++i) kept += "\xE6\x98\xA0";
  s.Get("/long", [clip, encoded](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + encoded + ".mp4");
    response.set_content(clip, "video/mp4");
  });
  startHelper();

  struct Case {
    std::string path;
    json options;
    std::string name;  // the file the job ends with
  };
  const std::vector<Case> cases = {
      {"/short/abc", json::object(), "clip.mp4"},
      {"/chain/1", json::object(), "final.mp4"},
      // The final address names nothing: the requested one does.
      {"/short/xyz.mp4", json::object(), "xyz.mp4"},
      {"/as/take", json::object(), "take.mov"},
      {"/as/tune", json::object(), "tune.mp3"},
      {"/typed/footage", json::object(), "footage.mp4"},
      // A trailing "/" still names (and classifies) the file.
      {"/media/final.mp4/", json::object(), "final.mp4"},
      // A script's name for a video: the video's extension in its place.
      {"/get.php?id=5", json::object(), "get.mp4"},
      // A name too long to keep is shortened before its extension.
      {"/long", json::object(), kept + ".mp4"},
      // The cut of a file named only by its type works like any other.
      {"/typed/footage", {{"start", 0.5}, {"end", 1.5}}, "footage [0m00s-0m01s].mp4"},
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json body = cases[i].options;
    body["url"] = web.url(cases[i].path);
    body["outDir"] = out("case" + std::to_string(i)).string();
    ids.push_back(startJob(body));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json done = finished(ids[i]);
    EXPECT_EQ(done["status"], "done") << cases[i].path << " " << done.dump();
    const fs::path file = out("case" + std::to_string(i)) / cases[i].name;
    EXPECT_EQ(filesOf(done), std::vector<std::string>{file.string()}) << cases[i].path << " " << cases[i].options.dump();
    if (cases[i].options.empty()) {
      EXPECT_EQ(readFile(file), clip) << cases[i].path;
    }
  }
}

TEST_F(HelperRun, LinksAHeadRequestCannotReadAreDownloadedAsTheFilesTheyAre) {
  auto& s = web.server();
  const std::string clip = readFile(webFile("clip.mp4"));
  ASSERT_EQ(run(nullptr, fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py",
                {webFile("pack.zip").string(), "Footage/take.mp4=the take", "notes.txt=hello"})
                .code,
            0);
  // A zip typed as one, with no "attachment" and no ".zip" in its address.
  const std::string zip = readFile(webFile("pack.zip"));
  s.Get("/deliveries/pack", [zip](const httplib::Request&, httplib::Response& response) {
    response.set_content(zip, "application/zip");
  });
  // An address signed for GET only, as cloud storage hands them out, and a
  // server that has no HEAD at all.
  const auto refusing = [clip](int status) {
    return [clip, status](const httplib::Request& request, httplib::Response& response) {
      if (request.method == "HEAD") response.status = status;
      else response.set_content(clip, "video/mp4");
    };
  };
  s.Get("/signed/take", refusing(403));
  s.Get("/plain/take", refusing(405));
  startHelper();

  struct Case {
    std::string path;
    std::string file;  // in the output folder
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"/deliveries/pack", "pack/Footage/take.mp4", "the take"},
      {"/signed/take?X-Amz-Signature=abc&X-Amz-Expires=300", "take.mp4", clip},
      {"/plain/take", "take.mp4", clip},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const fs::path folder = out("case" + std::to_string(i));
    const json done = finished(startJob({{"url", web.url(cases[i].path)}, {"outDir", folder.string()}}));
    EXPECT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(filesOf(done), std::vector<std::string>{(folder / cases[i].file).string()});
    EXPECT_EQ(readFile(folder / cases[i].file), cases[i].bytes);
  }
}

TEST_F(HelperRun, DownloadLosingItsNameTwiceIsNumberedFromTheBaseName) {
  fs::create_directories(out());
  fs::copy_file(webFile("clip.mp4"), out() / "clip.mp4");
  startHelper();
  const std::string id = startJob({{"url", web.url("/held/clip.mp4")}, {"outDir", out().string()}});
  const json midway = waitForJob(id, [](const json& j) { return j["percent"].get<double>() > 0 || isFinal(j); });
  ASSERT_EQ(midway["title"], "clip 2") << midway.dump();
  // Someone takes the second name while the file is on its way.
  writeFile(out() / "clip 2.mp4", "taken");
  web.gates().open("clip.mp4");
  const json done = finished(id);
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(filesOf(done), std::vector<std::string>{(out() / "clip 3.mp4").string()});
  EXPECT_EQ(readFile(out() / "clip 2.mp4"), "taken");
}

TEST_F(HelperRun, LinksPastedWithUnicodeSpacesOrACapitalSchemeAreDownloadedAndPreviewed) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  const std::string rest = link.substr(link.find("://"));
  const std::vector<std::string> pasted = {
      link + "\u00a0",          "\u2002" + link + "\u200a", "\u202f" + link + "\u3000",
      link + "\u0085",          "\u2028" + link + "\u2029", " \u00a0\n" + link + "\r\n\u00a0",
      "HTTP" + rest,            "Http" + rest,
  };
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < pasted.size(); ++i)
    ids.push_back(startJob({{"url", pasted[i]}, {"outDir", out("p" + std::to_string(i)).string()}}));
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    const json done = finished(ids[i]);
    EXPECT_EQ(done["status"], "done") << i << " " << done.dump();
    EXPECT_EQ(done["url"], pasted[i]) << "the job keeps the link as pasted";
    EXPECT_EQ(filesOf(done), std::vector<std::string>{(out("p" + std::to_string(i)) / "clip.mp4").string()});

    const Answer preview = call("POST", "/probe", json{{"url", pasted[i]}}.dump());
    EXPECT_EQ(preview.status, 200) << i << " " << preview.payload;
    EXPECT_EQ(preview.body.value("hasVideo", false), true) << i << " " << preview.payload;
    EXPECT_EQ(preview.body.value("hasAudio", false), true) << i << " " << preview.payload;
  }
}

TEST_F(HelperRun, CancelThatLandsEarlyStopsWhatWouldStartNext) {
  // yt-dlp notes each run for a page, ignores SIGTERM and, once told, leaves a
  // finished video behind: a run that completes after the cancel.
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  fs::remove(tools() / "ffmpeg");
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "ffmpeg_recorder.sh", tools() / "ffmpeg");
  const fs::path video = out("late") / "page.mp4";
  writeFile(tools() / "behaviour", R"(case "$*" in
  *--version*) echo 2024.01.01 ;;
  *watch*) echo "$*" >> "$here/page-runs"
           trap '' TERM
           while [ ! -f "$here/go" ]; do sleep 0.05; done
           mkdir -p ")" + video.parent_path().string() + R"("
           cp ")" + webFile("clip.mp4").string() + R"(" ")" + video.string() + R"("
           echo "FF )" + video.string() + R"(" ;;
esac
)");
  // A page whose server takes its time to answer the HEAD request.
  web.server().Get("/slow/watch", [this](const httplib::Request&, httplib::Response& response) {
    web.gates().pass("head");
    response.set_content("<html></html>", "text/html");
  });
  web.server().Get("/quick/watch", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html></html>", "text/html");
  });
  startHelper();

  struct Case {
    std::string what;
    std::string path;
    json options;
    std::function<void(const std::string& id)> landCancel;
  };
  const auto cancel = [this](const std::string& id) {
    EXPECT_EQ(call("POST", "/cancel?id=" + id).body, json({{"ok", true}}));
  };
  const std::vector<Case> cases = {
      {"during a slow HEAD request", "/slow/watch", json::object(),
       [&](const std::string& id) {
         ASSERT_TRUE(waitFor([&] { return web.gates().waiting("head") == 1; }));
         cancel(id);
         web.gates().open("head");
       }},
      {"between yt-dlp and the conversion", "/quick/watch", {{"mode", "video"}},
       [&](const std::string& id) {
         ASSERT_TRUE(waitFor([&] { return fs::exists(tools() / "page-runs"); }));
         cancel(id);
         writeFile(tools() / "go", "");
       }},
  };
  for (const Case& c : cases) {
    json body = c.options;
    body["url"] = web.url(c.path);
    body["outDir"] = out("late").string();
    const std::string id = startJob(body);
    c.landCancel(id);
    const json ended = finished(id);
    EXPECT_EQ(ended["status"], "cancelled") << c.what << " " << ended.dump();
    EXPECT_EQ(ended["stage"], "Cancelled") << c.what;
    EXPECT_FALSE(ended.contains("error")) << c.what;
  }
  // yt-dlp ran only for the page whose HEAD answered before the cancel, and
  // no conversion started after it.
  const std::string runs = readFile(tools() / "page-runs");
  EXPECT_EQ(runs.find("/slow/watch"), std::string::npos) << runs;
  EXPECT_NE(runs.find("/quick/watch"), std::string::npos) << runs;
  EXPECT_FALSE(fs::exists(tools() / "ffmpeg-args"));
}

// Hands the sandbox to `user`, so a helper running as that user can use it.
void handOver(const fs::path& root, uid_t user) {
  const auto group = static_cast<gid_t>(user);
  ASSERT_EQ(::lchown(root.c_str(), user, group), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
}

// Idle processes of `user` that fill its count up; killed and reaped at the end.
class Fillers {
 public:
  explicit Fillers(uid_t user) : user_(user) {}
  ~Fillers() { clear(); }
  Fillers(const Fillers&) = delete;
  Fillers& operator=(const Fillers&) = delete;

  // False when no process could be made.
  bool add() {
    const bool switchUser = ::geteuid() != user_;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (switchUser && ::setuid(user_) != 0) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    if (pid < 0) return false;
    pids_.push_back(pid);
    return true;
  }
  void clear() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    pids_.clear();
  }

 private:
  const uid_t user_;
  std::vector<pid_t> pids_;
};

TEST_F(HelperRun, ThreadsThatCannotBeMadeFailOnlyTheirJobAndTheHelperKeepsServing) {
  if (const std::string why = whyThreadsCannotRunOut(); !why.empty()) GTEST_SKIP() << why;
  // The process limit counts every thread of a user, and root has none: as
  // root the helper runs as an unprivileged user of its own.
  uid_t counted = ::getuid();
  if (::geteuid() == 0) {
    counted = 65534;
    user = counted;
    handOver(box.path(), counted);
  }
  // The helper starts under a limit with room for its own threads; then idle
  // processes of its user use that room up.
  const rlim_t limit = tasksOf(counted) + 64;
  const struct rlimit own = taskLimit();
  struct rlimit lowered = own;
  lowered.rlim_cur = std::min(limit, own.rlim_max);
  ASSERT_TRUE(setTaskLimit(lowered)) << std::strerror(errno);
  startHelper();
  ASSERT_TRUE(setTaskLimit(own)) << std::strerror(errno);
  Fillers fillers(counted);
  while (tasksOf(counted) < lowered.rlim_cur + 4) ASSERT_TRUE(fillers.add());

  const std::string link = web.url("/files/clip.mp4");
  const Answer started = call("POST", "/tavro", json{{"url", link}, {"outDir", out().string()}}.dump());
  ASSERT_EQ(started.status, 200) << started.payload;
  const std::string sentence =
      "Quorvel couldn't start this download: the computer is running too many programs. Close some and try again.";
  EXPECT_EQ(started.body["status"], "error") << started.payload;
  EXPECT_EQ(started.body["error"], sentence);
  EXPECT_TRUE(logged("error " + started.body["id"].get<std::string>() + ": " + sentence));

  // A preview answers with a sentence or a preview; the helper still answers.
  const Answer preview = call("POST", "/probe", json{{"url", link}}.dump());
  EXPECT_THAT(preview.status, ::testing::AnyOf(200, 400)) << preview.payload;
  if (preview.status == 400) {
    EXPECT_TRUE(preview.body["error"].is_string()) << preview.payload;
  }
  EXPECT_EQ(call("GET", "/ping").status, 200);
  EXPECT_EQ(call("GET", "/jobs").body.size(), 1u);

  fillers.clear();
  const json done = finished(startJob({{"url", link}, {"outDir", out().string()}}));
  EXPECT_EQ(done["status"], "done") << done.dump();
}

}  // namespace
}  // namespace tavro::test
