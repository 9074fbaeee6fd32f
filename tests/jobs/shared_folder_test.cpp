// Output folders shared with other local users: nothing another user puts in
// the folder may redirect what the helper writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "jobs/helper_run.h"
#include "media/process.h"
#include "support/link_swapper.h"
#include "support/media_fixtures.h"
#include "support/media_kinds.h"
#include "support/other_user.h"
#include "support/process_table.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The customary "nobody" user, standing for another local user.
constexpr uid_t NOBODY = 65534;

// Plants a work folder the helper must not use, runs an ordinary download into the folder around
// it, and checks both the refusal and that nothing was written.
TEST_F(HelperRun, WorkFolderThatIsALinkOrAnotherUsersIsRefused) {
  struct Case {
    const char* name;
    // Puts another user's ".tavro-parts" into `folder`; false when this system cannot.
    std::function<bool(const fs::path& folder, const fs::path& elsewhere)> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a folder elsewhere",
       [](const fs::path& folder, const fs::path& elsewhere) {
         // The target is a real, writable folder, so a helper that followed the link would succeed
         // and leave files there for the check below to find.
         fs::create_symlink(elsewhere, folder / ".tavro-parts");
         return true;
       }},
      {"another user's folder",
       [](const fs::path& folder, const fs::path&) {
         // Open to everyone, so writing into it would work and the refusal has to rest on who owns
         // it.
         fs::create_directory(folder / ".tavro-parts");
         ::chmod((folder / ".tavro-parts").c_str(), 0777);
         // Giving a folder away usually takes root, so an ordinary run returns false here. The
         // mode is set first because only the owner or root may change it.
         return ::chown((folder / ".tavro-parts").c_str(), NOBODY, NOBODY) == 0;
       }},
  };
  startHelper();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = out(c.name);
    const fs::path elsewhere = out(std::string(c.name) + " elsewhere");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    if (!c.plant(folder, elsewhere)) {
      std::cout << "skipped \"" << c.name << "\": files cannot be given away here\n";
      // Goes on to the next case, where GTEST_SKIP would end the whole test.
      continue;
    }
    const json job = finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", folder.string()}}));
    EXPECT_EQ(job["status"], "error");
    EXPECT_EQ(job.value("error", ""), "The work folder " + (folder / ".tavro-parts").string() +
                                          " is a link or belongs to another user, so nothing is written "
                                          "through it. Remove it and try again.");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(folder / "clip.mp4"));
  }
}

// Covers both starting points: a work folder that already exists with mode 0777, and an output
// folder the test has not made. Both must end as 0700.
TEST_F(HelperRun, WorkFolderIsMadeOwnerOnly) {
  startHelper();
  fs::create_directories(out() / ".tavro-parts");
  ::chmod((out() / ".tavro-parts").c_str(), 0777);
  const json done = finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()}}));
  ASSERT_EQ(done["status"], "done") << done;
  const json fresh = finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out("fresh").string()}}));
  ASSERT_EQ(fresh["status"], "done") << fresh;
  for (const fs::path& parts : {out() / ".tavro-parts", out("fresh") / ".tavro-parts"}) {
    struct stat info {};
    // lstat looks at the entry itself, so a link would not pass on its target's mode.
    ASSERT_EQ(::lstat(parts.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << parts;
  }
}

TEST_F(HelperRun, CutNeverWritesThroughALinkSwappedIntoTheFolder) {
  startHelper();
  // Made before the swapper starts, so there is a folder to watch.
  fs::create_directories(out());
  const fs::path victim = box / "home/.profile";
  writeFile(victim, "the user's own start-up file\n");
  // Every file that appears in the folder becomes a link to the victim
  // before the helper (or ffmpeg) writes into it.
  LinkSwapper swapper(out(), victim);
  if (!swapper.watching()) GTEST_SKIP() << swapper.whyNot();

  const json job = finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()},
                                      {"start", 0.5}, {"end", 1.5}}));
  ASSERT_EQ(job["status"], "done") << job;
  EXPECT_EQ(readFile(victim), "the user's own start-up file\n");
  const auto files = job.value("files", std::vector<std::string>{});
  ASSERT_EQ(files.size(), 1u);
  // The name shows whole seconds, rounded down: 0.5 becomes 0m00s and 1.5 becomes 0m01s.
  EXPECT_EQ(fs::path(files[0]).filename(), "clip [0m00s-0m01s].mp4");
  // Looks at the entry itself, so a link is noticed even if it leads to a playable clip.
  EXPECT_FALSE(fs::is_symlink(files[0]));
  // From 0.5 to 1.5 is one second, with 0.2 allowed either way.
  EXPECT_NEAR(probeDuration(files[0]), 1.0, 0.2);
  EXPECT_EQ(swapper.swapped(), 0) << "a file was created in the shared folder before it was whole";
}

// A folder several users share: another local user (OtherUser) may rename and
// replace entries in it. The helper's ffmpeg waits a second before it starts,
// as on a slow disk, so every run leaves the same window for a swap.
class SharedFolder : public HelperRun {
 protected:
  void SetUp() override {
    if (!OtherUser::available()) GTEST_SKIP() << OtherUser::whyNot();
    // The other user reaches the output folder, nothing else of the sandbox.
    ::chmod(box.path().c_str(), 0711);
    fs::create_directories(out());
    ::chmod(out().c_str(), 0777);
    fs::remove(tools() / "ffmpeg");
    writeFile(tools() / "ffmpeg", std::string("#!/bin/sh\nsleep 1\nexec '") + TAVRO_FFMPEG + "' \"$@\"\n");
    ::chmod((tools() / "ffmpeg").c_str(), 0755);
    startHelper();
  }

  // Waits (as the other user) until `ready` holds; false after 20 s.
  static bool awaitSeen(const std::function<bool()>& ready) {
    for (int i = 0; i < 10000; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The width of the first picture stream, "" when there is none.
  static std::string pictureWidth(const fs::path& file) {
    const RunResult probed = run(nullptr, TAVRO_FFPROBE,
                                 {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width", "-of",
                                  "csv=p=0", file.string()});
    return probed.out;
  }

  // Starts a cut of the served clip from 0.5 s to 1.5 s and waits for its end.
  json cutJob() {
    return finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()},
                              {"start", 0.5}, {"end", 1.5}}));
  }

  // The cut the job made is the served clip's: a file (no link) of about a second, 160 pixels wide.
  void expectTheRightCut(const json& job) {
    const auto files = job.value("files", std::vector<std::string>{});
    ASSERT_EQ(files.size(), 1u) << job;
    EXPECT_EQ(fs::path(files[0]), out() / "clip [0m00s-0m01s].mp4");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(files[0])));
    EXPECT_EQ(pictureWidth(files[0]), "160\n");
    EXPECT_NEAR(probeDuration(files[0]), 1.0, 0.2);
  }
};

TEST_F(SharedFolder, ACutNeverReadsAPrivateFileRenamedOverTheDownload) {
  const fs::path secret = box / "home/private.mp4";
  makeMedia(secret, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p"});
  ::chmod(secret.c_str(), 0600);
  const fs::path clip = out() / "clip.mp4";
  OtherUser attacker([&] {
    return awaitSeen([&] { return fs::is_regular_file(fs::symlink_status(clip)); }) &&
           ::symlink(secret.c_str(), (out() / "swap").c_str()) == 0 &&
           ::rename((out() / "swap").c_str(), clip.c_str()) == 0;
  });
  const json job = cutJob();
  ASSERT_TRUE(attacker.succeeded()) << "the link was renamed over the download; the job: " << job;
  if (job["status"] == "done") {
    expectTheRightCut(job);
  } else {
    EXPECT_EQ(job.value("error", ""), "clip.mp4 in " + out().string() +
                                          " was replaced by another file before Quorvel could cut it, so nothing "
                                          "was cut.");
  }
  for (const auto& entry : fs::directory_iterator(out())) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      EXPECT_NE(pictureWidth(entry.path()), "320\n") << entry.path() << " holds the private video";
    }
  }
}

TEST_F(SharedFolder, AWorkFolderSwappedWhileFfmpegStartsIsNeverWrittenThrough) {
  const fs::path victim = box / "home/.profile";
  writeFile(victim, "the user's own start-up file\n");
  const std::string cutName = "clip [0m00s-0m01s].mp4";
  OtherUser attacker([&] {
    // The output name read from the process list, a folder of the attacker's
    // in place of the work folder, and the owner's file behind that name.
    const fs::path parts = out() / ".tavro-parts";
    return awaitSeen([&] { return anyArgumentsContain((tools() / "ffmpeg").string()); }) && ::rename(parts.c_str(), (out() / "taken").c_str()) == 0 &&
           ::mkdir(parts.c_str(), 0777) == 0 && ::symlink(victim.c_str(), (parts / cutName).c_str()) == 0;
  });
  const json job = cutJob();
  ASSERT_TRUE(attacker.succeeded()) << "the work folder was swapped while ffmpeg started; the job: " << job;
  EXPECT_TRUE(readFile(victim) == "the user's own start-up file\n") << "the owner's file was written";
  ASSERT_EQ(job["status"], "done") << job;
  expectTheRightCut(job);
}

TEST_F(SharedFolder, AnOutputFolderSwappedForALinkWhileFfmpegStartsGetsTheJobsFilesNowhereElse) {
  // The output folder lies in a team folder everyone can change.
  const fs::path team = out("team");
  const fs::path folder = team / "out";
  const fs::path theirs = team / "theirs";
  fs::create_directories(folder);
  ::chmod(team.c_str(), 0777);
  OtherUser attacker([&] {
    // Once the cut has started, the folder's name leads to a folder of his.
    return awaitSeen([&] { return anyArgumentsContain((tools() / "ffmpeg").string()); }) &&
           ::rename(folder.c_str(), (team / "old out").c_str()) == 0 && ::mkdir(theirs.c_str(), 0777) == 0 &&
           ::symlink(theirs.c_str(), folder.c_str()) == 0;
  });
  const json job = finished(startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", folder.string()},
                                      {"start", 0.5}, {"end", 1.5}}));
  ASSERT_TRUE(attacker.succeeded()) << "the output folder was swapped while ffmpeg started; the job: " << job;
  ASSERT_EQ(job["status"], "error") << job;
  EXPECT_EQ(job.value("error", ""), "The folder " + folder.string() +
                                        " was moved or replaced during the download, so the file isn't there. "
                                        "Check the folder and try again.");
  // The download and its cut are in the folder the job opened, and nowhere else.
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(team / "old out/clip.mp4")));
  EXPECT_NEAR(probeDuration(team / "old out/clip [0m00s-0m01s].mp4"), 1.0, 0.2);
}

TEST_F(SharedFolder, AResumeRecordForgedInAnotherUsersWorkFolderIsNeverUsed) {
  const std::string url = web.url("/files/clip.mp4");
  const std::string part = "clip.mp4.a1a1a1a1.part";
  const fs::path parts = out() / ".tavro-parts";
  OtherUser attacker([&] {
    // A record of the served file claiming most of it is held, and a part file with the attacker's bytes.
    const json record = {{"url", url},      {"name", "clip.mp4"}, {"part", part}, {"validator", "\"v1\""},
                         {"length", 100000}, {"ranges", {{0, 90000}}}};
    if (::mkdir(parts.c_str(), 0777) != 0) return false;
    writeFile(parts / part, std::string(90000, 'X'));
    writeFile(parts / (part + ".resume"), record.dump());
    return ::chmod((parts / (part + ".resume")).c_str(), 0600) == 0;
  });
  ASSERT_TRUE(attacker.succeeded()) << "the forged record was written";
  const json job = finished(startJob({{"url", url}, {"outDir", out().string()}}));
  EXPECT_EQ(job["status"], "error");
  EXPECT_EQ(job.value("error", ""), "The work folder " + parts.string() +
                                        " is a link or belongs to another user, so nothing is written through it. "
                                        "Remove it and try again.");
  EXPECT_TRUE(fs::exists(parts / (part + ".resume"))) << "the record was never claimed";
  EXPECT_EQ(fs::file_size(parts / part), 90000u);
  EXPECT_FALSE(fs::exists(out() / "clip.mp4"));
}

}  // namespace
}  // namespace tavro::test
