// scripts/check-platform run on small trees: what it must catch, and what it
// must let through, in the folders it treats differently. The Linux-only names
// in the cases are written in pieces ("/pr" "oc"), so the check does not find
// them in this file itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/process.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

const std::filesystem::path CHECK = std::filesystem::path(TAVRO_SCRIPTS_DIR) / "check-platform";

struct Case {
  const char* what;
  const char* file;  // relative to the tree's root
  std::string code;
  const char* fault;  // a part of the line naming the fault; nullptr when the tree must pass
};

TEST(PlatformCheck, CatchesLinuxOnlyUsesOutsideTheirMacOSRows) {
  const std::vector<Case> cases = {
      {"/pr" "oc without a trailing slash", "tests/jobs/count_test.cpp",
       "for (const auto& p : fs::directory_iterator(\"/pr" "oc\", ignored)) ++count;\n", "count_test.cpp:1: /pr" "oc"},
      {"/pr" "oc inside a longer path", "src/base/memory.cpp", "std::ifstream in(\"/pr" "oc/self/status\");\n",
       "memory.cpp:1: /pr" "oc"},
      {"the per-user task limit", "tests/jobs/threads_test.cpp", "::setrlimit(RLIMIT_" "NPROC, &lowered);\n",
       "threads_test.cpp:1: RLIMIT_" "NPROC"},
      {"a support file with no macOS row", "tests/support/swapper.cpp",
       "#include <sys/ino" "tify.h>\nint fd = ::ino" "tify_init1(IN_CLOEXEC);\n",
       "swapper.cpp:1: inotify: FolderWatch (support/folder_watch.h) with no #if"},
      {"a platform file whose macOS branch is elsewhere in the file", "src/platform/pipes.cpp",
       "#if defined(__APP" "LE__)\nint a = 1;\n#endif\nbool ok = pipe" "2(fds, O_CLOEXEC) == 0;\n",
       "pipes.cpp:4: pipe2"},
      {"a platform file reading /pr" "oc with no macOS row", "tests/support/cpu.cpp",
       "std::ifstream in(\"/pr" "oc/\" + std::to_string(pid) + \"/stat\");\n", "cpu.cpp:1: /pr" "oc"},
      {"both rows in a support file", "tests/support/swapper.cpp",
       "#if defined(__APP" "LE__)\nint fd = ::kqueue();\n#else\n#include <sys/ino" "tify.h>\n"
       "int fd = ::ino" "tify_init1(IN_CLOEXEC);\n#endif\n",
       nullptr},
      {"the Linux row first, nested in another condition", "src/platform/limit.cpp",
       "#if !defined(__APP" "LE__)\n#if HAVE_PIPE2\nbool ok = pipe" "2(fds, O_CLOEXEC) == 0;\n#endif\n#else\nint a;\n#endif\n",
       nullptr},
      {"a comment that names /pr" "oc", "src/base/memory.cpp", "// unlike /pr" "oc/self/status, this works anywhere\n",
       nullptr},
  };
  for (const Case& c : cases) {
    test::Sandbox tree;
    test::writeFile(tree / c.file, c.code);
    const RunResult result = run(nullptr, CHECK, {tree.path().string()});
    if (c.fault == nullptr) {
      EXPECT_EQ(result.code, 0) << c.what << "\n" << result.out << result.err;
    } else {
      EXPECT_EQ(result.code, 1) << c.what << "\n" << result.out << result.err;
      EXPECT_NE(result.out.find(c.fault), std::string::npos) << c.what << "\n" << result.out;
    }
  }
}

}  // namespace
}  // namespace tavro
