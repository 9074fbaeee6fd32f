#include "base/folder_sharing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// The customary "nobody" user, standing for another local user.
constexpr uid_t NOBODY = 65534;

// A folder at `path` with exactly `mode`, whatever the umask.
void folder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(OthersCanChange, FollowsEveryFolderThePathPassesThrough) {
  struct Case {
    const char* name;
    // Builds the folders under `box` and returns the path to ask about.
    std::function<fs::path(const fs::path& box)> make;
    bool shared;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"private folders all the way down",
       [](const fs::path& box) {
         folder(box / "a", 0755);
         folder(box / "a/out", 0700);
         return box / "a/out";
       },
       false},
      {"writable by everyone without the sticky bit",
       [](const fs::path& box) {
         folder(box / "out", 0777);
         return box / "out";
       },
       true},
      {"writable by everyone with the sticky bit, as /tmp",
       [](const fs::path& box) {
         folder(box / "out", 01777);
         return box / "out";
       },
       false},
      {"writable by its group",
       [](const fs::path& box) {
         folder(box / "out", 0775);
         return box / "out";
       },
       true},
      {"a private folder inside a shared one",
       [](const fs::path& box) {
         folder(box / "team", 0770);
         folder(box / "team/out", 0700);
         return box / "team/out";
       },
       true},
      {"a shared folder above, reached through \"..\"",
       [](const fs::path& box) {
         folder(box / "team", 0777);
         folder(box / "team/out", 0755);
         folder(box / "mine", 0755);
         return box / "team/out/../../mine";
       },
       true},
      {"a link kept in a shared folder, to a private one",
       [](const fs::path& box) {
         folder(box / "team", 0777);
         folder(box / "mine", 0755);
         fs::create_symlink(box / "mine", box / "team/link");
         return box / "team/link";
       },
       true},
      {"a link kept in a private folder, to a shared one",
       [](const fs::path& box) {
         folder(box / "team", 0777);
         folder(box / "mine", 0755);
         fs::create_symlink("../team", box / "mine/link");
         return box / "mine/link";
       },
       true},
      {"a link kept in a private folder, to a private one",
       [](const fs::path& box) {
         folder(box / "mine/deep/out", 0755);
         fs::create_symlink("deep/./out/", box / "mine/link");
         fs::create_symlink(box / "mine/link", box / "mine/link2");
         return box / "mine/link2";
       },
       false},
      {"links that never end",
       [](const fs::path& box) {
         folder(box / "mine", 0755);
         fs::create_symlink("b", box / "mine/a");
         fs::create_symlink("a", box / "mine/b");
         return box / "mine/a";
       },
       true},
      {"a folder that is not there",
       [](const fs::path& box) { return box / "missing/out"; },
       true},
      {"a file, not a folder",
       [](const fs::path& box) {
         writeFile(box / "file", "");
         return box / "file";
       },
       true},
      {"owned by another user",
       [](const fs::path& box) {
         folder(box / "theirs", 0755);
         EXPECT_EQ(::chown((box / "theirs").c_str(), NOBODY, NOBODY), 0);
         return box / "theirs";
       },
       true, true},
      {"owned by another user, above",
       [](const fs::path& box) {
         folder(box / "theirs/out", 0755);
         EXPECT_EQ(::chown((box / "theirs").c_str(), NOBODY, NOBODY), 0);
         return box / "theirs/out";
       },
       true, true},
      {"a private folder reached by a relative path",
       [](const fs::path& box) {
         folder(box / "mine/out", 0755);
         EXPECT_EQ(::chdir((box / "mine").c_str()), 0);
         return fs::path("out/");
       },
       false},
  };
  const fs::path before = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": files can be given away only by root\n";
      continue;
    }
    Sandbox box;
    const fs::path asked = c.make(box.path());
    EXPECT_EQ(othersCanChange(asked), c.shared);
    fs::current_path(before);
  }
}

}  // namespace
}  // namespace tavro::test
