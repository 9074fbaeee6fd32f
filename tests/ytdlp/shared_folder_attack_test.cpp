// Another local user at work in a shared output folder while yt-dlp runs,
// against the built helper: whatever he renames or links, the owner's files are
// neither written nor read into the result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/process.h"
#include "support/media_fixtures.h"
#include "support/other_user.h"
#include "support/sandbox.h"
#include "support/serving_helper.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The kinds of the streams the system's ffprobe reads in `file`, a line each.
std::string streamKinds(const fs::path& file) {
  return run(nullptr, TAVRO_FFPROBE, {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file.string()})
      .out;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

class SharedFolderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OtherUser::available()) GTEST_SKIP() << OtherUser::whyNot();
    // Others may pass through the sandbox, as through any home or project path.
    ::chmod(box.path().c_str(), 0755);
    fs::create_directories(home / "tools");
    fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", home / "tools/yt-dlp");
    // yt-dlp waits, once started, until the other user is done: the window is
    // the same on every run.
    writeFile(home / "tools/behaviour", R"(case "$*" in
  *--version*) echo 2025.01.01 ;;
  *watch*) echo "$PWD" > "$here/cwd"
           printf piece > Interview.f1.mp4.part
           touch "$here/started"
           n=0
           while [ ! -f "$here/go" ] && [ $n -lt 200 ]; do sleep 0.02; n=$((n + 1)); done
           echo "FT Interview"
           printf 'the downloaded video' > Interview.mp4
           echo "FF $PWD/Interview.mp4" ;;
esac
)");
    // The owner's private video, outside every folder the other user can write.
    writeFile(owner / "Interview.mp4", "the owner's private video");
    ::chmod((owner / "Interview.mp4").c_str(), 0600);
    ::chmod(owner.c_str(), 0700);
    // A folder of the other user's own.
    fs::create_directories(theirs);
    ::chown(theirs.c_str(), OtherUser::ID, OtherUser::ID);
    helper = std::make_unique<ServingHelper>(home);
  }

  // Starts a job into `outDir`, lets `attack` run as the other user while
  // yt-dlp runs and returns the job once it has ended.
  json runAttacked(const fs::path& outDir, const std::function<bool(const std::string& id)>& attack,
                   json request = json::object()) {
    request["url"] = "https://www.youtube.com/watch?v=abc";
    request["outDir"] = outDir.string();
    const Answer started = helper->send(helper->call("POST", "/tavro", request.dump()));
    EXPECT_EQ(started.status, 200) << started.payload;
    const std::string id = started.body.value("id", "");
    EXPECT_TRUE(waitFor([&] { return fs::exists(home / "tools/started"); }, std::chrono::seconds(10)));
    seenWhileRunning = namesIn(outDir);
    EXPECT_TRUE(OtherUser([&] { return attack(id); }).succeeded()) << "the other user could not do his part";
    writeFile(home / "tools/go", "");
    json job;
    waitFor([&] {
      job = helper->send(helper->call("GET", "/job?id=" + id)).body;
      const std::string status = job.value("status", "");
      return status == "done" || status == "error" || status == "cancelled";
    }, std::chrono::seconds(10));
    return job;
  }

  // What the other user does to the output folder `out`: renames it to "old
  // out" beside itself and puts a link to his folder at its name, where the
  // result's name leads to the owner's file.
  bool swapForTheirs(const fs::path& out) {
    std::error_code error;
    fs::create_symlink(owner / "Interview.mp4", theirs / "Interview.mp4", error);
    fs::rename(out, out.parent_path() / "old out", error);
    if (error) return false;
    fs::create_directory_symlink(theirs, out, error);
    return !error;
  }

  void expectOwnersFileUntouched() {
    EXPECT_EQ(readFile(owner / "Interview.mp4"), "the owner's private video");
    struct stat info {};
    ASSERT_EQ(::lstat((owner / "Interview.mp4").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(namesIn(owner), std::set<std::string>{"Interview.mp4"});
  }

  // yt-dlp worked in a place of the job's own in the support folder.
  void expectWorkedInTheSupportFolder() {
    std::string cwd = readFile(home / "tools/cwd");
    while (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
    EXPECT_EQ(fs::path(cwd).parent_path(), home / "Library/Application Support/Orvane/TAVRO/yt-dlp work");
  }

  Sandbox box;
  const fs::path home = box / "home";
  const fs::path owner = box / "owner";
  const fs::path theirs = box / "theirs";
  std::unique_ptr<ServingHelper> helper;
  // What the output folder held while yt-dlp ran, before the other user acted.
  std::set<std::string> seenWhileRunning;
};

TEST_F(SharedFolderAttack, WorkFolderSwappedForALinkWhileYtdlpRuns) {
  // Writable by everyone, no sticky bit; a work folder left by an earlier job.
  const fs::path shared = box / "shared";
  fs::create_directories(shared / ".tavro-parts");
  ::chmod(shared.c_str(), 0777);
  ::chmod((shared / ".tavro-parts").c_str(), 0700);
  const json job = runAttacked(shared, [&](const std::string& id) {
    // His folder takes the work folder's name: the job's place in it leads to
    // the owner's folder, and the names yt-dlp writes lead to the owner's file.
    std::error_code error;
    fs::create_directory_symlink(owner, theirs / ("yt-dlp " + id), error);
    for (const char* name : {"Interview.mp4", "Interview.f1.mp4.part"})
      fs::create_symlink(owner / "Interview.mp4", theirs / name, error);
    fs::rename(shared / ".tavro-parts", shared / ".old parts", error);
    if (error) return false;
    fs::create_directory_symlink(theirs, shared / ".tavro-parts", error);
    // And the result's own name.
    fs::create_symlink(owner / "Interview.mp4", shared / "Interview.mp4", error);
    return !error;
  });
  // yt-dlp's own files were nowhere in the output folder while it ran.
  EXPECT_EQ(seenWhileRunning, std::set<std::string>{".tavro-parts"});
  ASSERT_EQ(job.value("status", ""), "done") << job.dump();
  EXPECT_EQ(job["files"], json::array({(shared / "Interview 2.mp4").string()}));
  EXPECT_FALSE(fs::is_symlink(shared / "Interview 2.mp4"));
  EXPECT_EQ(readFile(shared / "Interview 2.mp4"), "the downloaded video");
  expectOwnersFileUntouched();
  expectWorkedInTheSupportFolder();
  EXPECT_TRUE(fs::is_empty(shared / ".old parts"));
  EXPECT_EQ(namesIn(theirs).size(), 3u) << "nothing of the job's went into the other user's folder";
}

TEST_F(SharedFolderAttack, OutputFolderSwappedForALinkWhileYtdlpRuns) {
  // The output folder is the owner's, but its team folder is writable by everyone.
  const fs::path team = box / "team";
  const fs::path out = team / "out";
  fs::create_directories(out);
  ::chmod(team.c_str(), 0777);
  const json job = runAttacked(out, [&](const std::string&) { return swapForTheirs(out); });
  ASSERT_EQ(job.value("status", ""), "error") << job.dump();
  EXPECT_EQ(job.value("error", ""), "The folder " + out.string() +
                                        " was moved or replaced during the download, so the file isn't there. "
                                        "Check the folder and try again.");
  expectOwnersFileUntouched();
  expectWorkedInTheSupportFolder();
  // The file went into the folder opened at the start, and nowhere else.
  EXPECT_EQ(readFile(team / "old out/Interview.mp4"), "the downloaded video");
  EXPECT_EQ(namesIn(theirs), std::set<std::string>{"Interview.mp4"});
}

TEST_F(SharedFolderAttack, OutputFolderSwappedForALinkBeforeTheConversion) {
  // yt-dlp's file is a real video with sound, and the job wants the picture
  // only: the sound is taken out by the tools folder's ffmpeg after the move.
  makeMedia(home / "tools/source.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                        "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset",
                                        "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  fs::create_symlink(TAVRO_FFMPEG, home / "tools/ffmpeg");
  fs::create_symlink(TAVRO_FFPROBE, home / "tools/ffprobe");
  std::string behaviour = readFile(home / "tools/behaviour");
  const std::string written = "printf 'the downloaded video' > Interview.mp4";
  behaviour.replace(behaviour.find(written), written.size(), "cp \"$here/source.mp4\" Interview.mp4");
  writeFile(home / "tools/behaviour", behaviour);

  const fs::path team = box / "team";
  const fs::path out = team / "out";
  fs::create_directories(out);
  ::chmod(team.c_str(), 0777);
  const json job = runAttacked(out, [&](const std::string&) { return swapForTheirs(out); }, {{"mode", "video"}});
  ASSERT_EQ(job.value("status", ""), "error") << job.dump();
  EXPECT_EQ(job.value("error", ""), "The folder " + out.string() +
                                        " was moved or replaced during the download, so the file isn't there. "
                                        "Check the folder and try again.");
  expectOwnersFileUntouched();
  // The conversion read and wrote in the folder opened at the start: its
  // result, without sound, took the name there, and his folder got nothing.
  EXPECT_EQ(namesIn(theirs), std::set<std::string>{"Interview.mp4"});
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(team / "old out/Interview.mp4")));
  EXPECT_EQ(streamKinds(team / "old out/Interview.mp4"), "video\n");
}

}  // namespace
}  // namespace tavro::test
