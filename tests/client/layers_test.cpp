// scripts/check-layers on a copy of src/layers.txt and one file that includes
// a header of another folder.
#include <gtest/gtest.h>

#include "media/process.h"
#include "support/sandbox.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

// Each case gets a new tree with the script, the list of layers and one source file, so the
// verdict depends on that file's single include.
TEST(CheckLayers, TheClientReachesOnlyTheFloorsItNamesAndNothingReachesIt) {
  struct Case {
    std::string file;
    std::string includes;
    bool passes;
  };
  // The direction matters: app may include api, while jobs may not. The client may include its own
  // folder, but app and base may not include the client.
  const std::vector<Case> cases = {
      {"client/a.cpp", "links/http_client.h", true}, {"client/a.cpp", "base/port.h", true},
      {"client/a.cpp", "platform/spawn.h", true},    {"client/a.cpp", "client/helper_api.h", true},
      {"client/a.cpp", "api/router.h", false},       {"client/a.cpp", "jobs/job.h", false},
      {"client/a.cpp", "app/paths.h", false},        {"app/a.cpp", "client/helper_api.h", false},
      {"base/a.cpp", "client/helper_api.h", false},  {"app/a.cpp", "api/router.h", true},
      {"jobs/a.cpp", "api/router.h", false},
  };
  for (const Case& c : cases) {
    Sandbox tree;
    fs::create_directories(tree / "scripts");
    fs::copy_file(fs::path(TAVRO_SCRIPTS_DIR) / "check-layers", tree / "scripts/check-layers");
    fs::create_directories(tree / "src");
    fs::copy_file(fs::path(TAVRO_SCRIPTS_DIR) / "../src/layers.txt", tree / "src/layers.txt");
    // The included header is not created in the tree, so the rows that pass show that the script
    // judges the text of the include line.
    writeFile(tree / "src" / c.file, "#include \"" + c.includes + "\"\n");
    const RunResult result = run(nullptr, "/usr/bin/env", {"python3", (tree / "scripts/check-layers").string()});
    // Exit code 0 means the include is allowed.
    EXPECT_EQ(result.code == 0, c.passes) << c.file << " including " << c.includes << ":\n" << result.out;
  }
}

}  // namespace
}  // namespace tavro::test
