// Output folders shared with other local users: nothing another user puts in
// the folder may redirect what the helper writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "jobs/helper_run.h"
#include "support/link_swapper.h"
#include "support/media_kinds.h"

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

}  // namespace
}  // namespace tavro::test
