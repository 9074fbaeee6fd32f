// Files an interrupted helper left in a work folder: the old ones of its own
// kinds go when a job starts in that folder; nothing else is touched.
#include "downloads/leftovers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/output_folder.h"
#include "pipeline/runner.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fills a parts folder with entries from a table, sets their ages, starts a job that is bound to
// fail and then checks which entries are still there. The kind decides how an entry is created,
// and the kept flag whether it must survive. Entries that can't be set up are remembered and left
// out of the final check.
enum class Kind { file, link, folder, othersFile };

struct Entry {
  const char* name;
  Kind kind;
  std::chrono::seconds age;
  bool kept;
};

constexpr auto HOUR = std::chrono::hours(1);

TEST(Leftovers, OldClaimedAndUnfinishedRecordsGoWhenAJobStartsInTheFolder) {
  const std::vector<Entry> entries = {
      {"clip.mp4.1a2b3c4d.part.resume.5e6f7a8b.claimed", Kind::file, 25 * HOUR, false},
      {"clip.mp4.1a2b3c4d.part.resume.new", Kind::file, 48 * HOUR, false},
      {"new.mp4.1a2b3c4d.part.resume.new", Kind::file, std::chrono::seconds(0), true},
      {"recent.claimed", Kind::file, 23 * HOUR, true},
      // Part files and records are a download's to keep or remove.
      {"clip.mp4.1a2b3c4d.part", Kind::file, 48 * HOUR, true},
      {"clip.mp4.1a2b3c4d.part.resume", Kind::file, 48 * HOUR, true},
      {"link.claimed", Kind::link, 48 * HOUR, true},
      {"folder.resume.new", Kind::folder, 48 * HOUR, true},
      {"theirs.claimed", Kind::othersFile, 48 * HOUR, true},
  };
  const test::Sandbox sandbox;
  const fs::path out = sandbox / "out";
  OutputFolder folder(out);
  folder.parts();
  const fs::path parts = folder.partsPath();
  const std::time_t now = std::time(nullptr);
  std::set<std::string> passedOver;
  for (const Entry& entry : entries) {
    const fs::path path = parts / entry.name;
    switch (entry.kind) {
      case Kind::file:
      case Kind::othersFile:
        test::writeFile(path, "left");
        break;
      case Kind::link:
        fs::create_symlink(sandbox / "elsewhere", path);
        break;
      case Kind::folder:
        fs::create_directory(path);
        break;
    }
    if (entry.kind == Kind::othersFile && ::chown(path.c_str(), 65534, 65534) != 0) {
      fs::remove(path);  // only root can give a file away
      passedOver.insert(entry.name);
      continue;
    }
    const struct timespec times[2] = {{now, 0}, {now - entry.age.count(), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  test::writeFile(sandbox / "elsewhere", "not ours");

  const auto job = std::make_shared<Job>("not a link", out);
  start(job);
  ASSERT_TRUE(test::waitFor([&] { return locked([&] { return job->status == "error"; }); }, 10s));
  for (const Entry& entry : entries) {
    if (passedOver.contains(entry.name)) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(parts / entry.name)), entry.kept) << entry.name;
  }
  EXPECT_EQ(test::readFile(sandbox / "elsewhere"), "not ours");
}

}  // namespace
}  // namespace tavro
