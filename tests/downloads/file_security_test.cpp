// Names and archives that come from a server never place a file outside the
// job's output folder.
#include <gtest/gtest.h>

#include "downloads/stream_download.h"
#include "media/process.h"
#include "pipeline/runner.h"
#include "support/local_server.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves awkward file names and zip archives from a local server, lets the download code save
// them, then searches the sandbox on disk for whatever landed elsewhere. The first test calls
// download directly and checks the path it returns; the second runs a whole job through start and
// waits for its status. Both register their routes before starting the server.
const fs::path MAKE_ZIP = fs::path(TAVRO_TEST_TOOLS_DIR) / "make_zip.py";

class FileSecurity : public ::testing::Test {
 protected:
  FileSecurity() {
    fs::create_directories(out);
    fs::create_directories(outside);
  }

  // Every entry of the sandbox that is neither the output folder, anything in
  // it, nor the empty folder beside it.
  std::vector<fs::path> strays() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.path())) {
      const fs::path& path = entry.path();
      // Only the outside folder itself is passed over: a file written into it still counts as a
      // stray.
      if (path == outside || path == out || path == served) continue;
      // Compares whole components, so sandbox/out/a.mp4 matches out to its end and is inside,
      // while sandbox/outer differs at the last one and is reported. std::mismatch doesn't check
      // the end of path here, so path needs at least as many components as out.
      const auto inOut = std::mismatch(out.begin(), out.end(), path.begin()).first == out.end();
      const auto inServed = std::mismatch(served.begin(), served.end(), path.begin()).first == served.end();
      if (!inOut && !inServed) found.push_back(path);
    }
    return found;
  }

  // Stays first: members are initialized in declaration order and the three paths below are built
  // from it.
  test::Sandbox sandbox;
  fs::path out = sandbox / "out";
  fs::path outside = sandbox / "outside";
  fs::path served = sandbox / "served";
  test::LocalServer local;
};

TEST_F(FileSecurity, SuggestedNamesStayInsideTheOutputFolder) {
  struct Case {
    std::string disposition;
    std::string name;  // empty: any name, as long as it stays inside
  };
  // In the first case the header decodes to ../../evil.mp4; each slash is expected as a dash, with
  // an underscore before the leading dot. The long name keeps its extension: 176 letters plus .mp4
  // make 180 characters.
  const std::vector<Case> cases = {
      {"attachment; filename*=UTF-8''..%2F..%2Fevil.mp4", "_..-..-evil.mp4"},
      {"attachment; filename*=UTF-8''%2Fetc%2Fpasswd", "-etc-passwd"},
      {"attachment; filename*=UTF-8''evil%00.mp4%00.sh", "evil-.mp4-.sh"},
      {"attachment; filename*=UTF-8''%00", "-"},
      {"attachment; filename*=UTF-8''..", ""},
      {"attachment; filename*=UTF-8''%2E", ""},
      {"attachment; filename*=UTF-8''..%5C..%5Cother.mp4", "_..-..-other.mp4"},
      {"attachment; filename*=UTF-8''%0A%0D%09", "download"},
      {"attachment; filename*=UTF-8''a%0Ab%1B%5B31m.mp4", ""},
      {"attachment; filename*=UTF-8''%C0%AE%C0%AE%2Fup.mp4", ""},
      {"attachment; filename=\"../../../etc/cron.d/x\"", "_..-..-..-etc-cron.d-x"},
      {"attachment; filename=\"C:\\\\evil.mp4\"", "C--evil.mp4"},
      {"attachment; filename*=UTF-8''" + std::string(300, 'a') + ".mp4", std::string(176, 'a') + ".mp4"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    local.server().Get("/n" + std::to_string(i), [disposition = cases[i].disposition](const httplib::Request&,
                                                                                     httplib::Response& response) {
      response.set_header("Content-Disposition", disposition);
      response.set_content("payload", "application/octet-stream");
    });
  }
  local.start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].disposition);
    const fs::path file = download(std::make_shared<Job>("link", out), local.url("/n" + std::to_string(i)), "web page");
    // A path of out/.. also has out as its parent, so this check needs the next two beside it.
    EXPECT_EQ(file.parent_path(), out);
    EXPECT_NE(file.filename(), "..");
    EXPECT_NE(file.filename(), ".");
    if (!cases[i].name.empty()) {
      EXPECT_EQ(file.filename().string(), cases[i].name);
    }
    // symlink_status looks at the entry itself, so a link to a regular file fails here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(test::readFile(file), "payload");
  }
  EXPECT_EQ(strays(), std::vector<fs::path>{});
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(FileSecurity, ArchivesFromADownloadJobCannotWriteOutsideTheirFolder) {
  fs::create_directories(served);
  struct Case {
    std::string name;
    std::vector<std::string> entries;
  };
  // Unpacked into out/climb, ../../escaped.mp4 would land beside out, where strays finds it. The
  // other two aim at the outside folder, by absolute path and through a link that an earlier entry
  // creates.
  const std::vector<Case> cases = {
      {"climb.zip", {"ok.mp4=1", "../../escaped.mp4=2"}},
      {"absolute.zip", {"ok.mp4=1", (outside / "escaped.mp4").string() + "=2"}},
      {"through.zip", {"ok.mp4=1", "link->" + outside.string(), "link/escaped.mp4=2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {(served / c.name).string()};
    args.insert(args.end(), c.entries.begin(), c.entries.end());
    ASSERT_EQ(run(nullptr, MAKE_ZIP, args).code, 0) << c.name;
    const std::string bytes = test::readFile(served / c.name);
    local.server().Get("/" + c.name, [bytes, name = c.name](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
      response.set_content(bytes, "application/zip");
    });
  }
  local.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = std::make_shared<Job>(local.url("/" + c.name), out);
    start(job);
    // Waits for either end state, so a job that wrongly succeeds fails the status check at once
    // instead of using up the 15 seconds.
    ASSERT_TRUE(test::waitFor([&] { return locked([&] { return job->status == "error" || job->status == "done"; }); }, 15s));
    locked([&] {
      EXPECT_EQ(job->status, "error");
      EXPECT_EQ(job->error.value_or(""), "Couldn't unzip " + c.name + ".");
    });
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(strays(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tavro
