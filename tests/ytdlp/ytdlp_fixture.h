// A sandbox with its own tools, support and output folders, pointed at by the
// globals for the length of one test, and a fake yt-dlp scripted per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "jobs/job.h"
#include "support/sandbox.h"

namespace tavro::test {

class YtdlpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tools());
    std::filesystem::create_directories(support());
    TOOLS = tools();
    SUPPORT = support();
    locked([] {
      JOBS.clear();
      YTDLP_VERSION = "missing";
    });
  }

  std::filesystem::path tools() const { return box / "tools"; }
  std::filesystem::path support() const { return box / "support"; }
  std::filesystem::path out() const { return box / "out"; }

  // Links the fake into the tools folder as "yt-dlp", acting out `behaviour`
  // (a shell fragment sourced with the arguments in "$@").
  void fakeYtDlp(const std::string& behaviour) const {
    std::filesystem::create_symlink(std::filesystem::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp",
                                    tools() / "yt-dlp");
    writeFile(tools() / "behaviour", behaviour);
  }

  // The arguments of the fake's last run; empty when it never ran.
  std::vector<std::string> recordedArgs() const {
    const std::string text = readFile(tools() / "args");
    std::vector<std::string> args;
    std::size_t from = 0;
    for (std::size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
      args.push_back(text.substr(from, nul - from));
    return args;
  }

  JobPtr job(const std::string& mode = "av") const {
    auto made = std::make_shared<Job>("https://video.example/watch?v=1", out());
    made->mode = mode;
    return made;
  }

  Sandbox box;
};

}  // namespace tavro::test
