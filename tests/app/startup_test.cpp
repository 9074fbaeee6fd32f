#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/helper_process.h"
#include "support/loopback_client.h"
#include "support/sandbox.h"
#include "support/sockets.h"

namespace tavro::test {
namespace {

const std::regex LOG_LINE(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] .+)");
const std::regex TOKEN_FORM("[0-9a-f]{64}");

class Startup : public ::testing::Test {
 protected:
  HelperOptions options() {
    HelperOptions helper;
    helper.env = {{"HOME", home().string()}, {"TAVRO_PORT", std::to_string(port_)},
                  {"PATH", "/usr/bin:/bin"}};
    return helper;
  }
  std::filesystem::path home() const { return sandbox_ / "home"; }
  std::filesystem::path supportDir() const {
    return home() / "Library/Application Support/Orvane/TAVRO";
  }
  std::filesystem::path tokenFile() const { return supportDir() / "token"; }
  std::string listening() const { return "listening on 127.0.0.1 port " + std::to_string(port_); }

  // Starts the helper and waits until it serves.
  std::unique_ptr<HelperProcess> startServing(const HelperOptions& helper) {
    auto process = std::make_unique<HelperProcess>(helper);
    EXPECT_TRUE(process->waitForMessage(listening())) << "no listening line";
    return process;
  }
  int jobsStatus(const std::string& token) {
    return roundTrip(port_, Call{"GET", "/jobs", {{"Host", hostFor(port_)}, {"X-Tavro-Token", token}}, ""})
        .status;
  }
  static std::string bannerTail(const std::string& line) {
    return line.substr(line.find(", tools in ") + 11);
  }

  Sandbox sandbox_;
  int port_ = freePort();
};

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(Startup, LogsWholeLinesAsTheyHappenAndServes) {
  auto helper = startServing(options());
  const auto banner = helper->waitForLine(
      [](const std::string& line) { return line.find("] Quorvel Helper 2.3.1, yt-dlp ") != std::string::npos; });
  ASSERT_TRUE(banner);
  EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
  const std::string token = readFile(tokenFile());
  EXPECT_EQ(jobsStatus(token), 200);
  for (const auto& line : helper->lines()) {
    EXPECT_TRUE(std::regex_match(line, LOG_LINE)) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << "the token reached the log";
  }
}

TEST_F(Startup, TokenFileIsLoadedOrReplaced) {
  const std::string valid = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::optional<std::string> contents;
    mode_t mode;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, 0600, false},
      {"64 hex and a line feed", valid + "\n", 0600, true},
      {"surrounded by white space", "  \t" + valid + "\r\n\n", 0600, true},
      {"31 characters", std::string(31, 'x'), 0600, false},
      {"32 characters", std::string(32, 'x'), 0600, true},
      {"readable by group and others", valid, 0644, true},
      {"not UTF-8", std::string(40, 'a') + "\xff", 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(supportDir());
    if (c.contents) {
      writeFile(tokenFile(), *c.contents);
      ::chmod(tokenFile().c_str(), c.mode);
    }
    auto helper = startServing(options());
    const std::string now = readFile(tokenFile());
    EXPECT_EQ(modeOf(tokenFile()), 0600u);
    if (c.kept) {
      EXPECT_EQ(now, *c.contents);
      const auto first = now.find_first_not_of(" \t\r\n");
      const auto token = now.substr(first, now.find_last_not_of(" \t\r\n") - first + 1);
      EXPECT_EQ(jobsStatus(token), 200);
    } else {
      EXPECT_TRUE(std::regex_match(now, TOKEN_FORM)) << now;
      EXPECT_EQ(jobsStatus(now), 200);
      if (c.contents) {
        EXPECT_EQ(jobsStatus(*c.contents), 403);
      }
    }
    // The file was written whole into place: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(supportDir()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(Startup, PortWithLeadingPlusIsAccepted) {
  auto helper = options();
  helper.env["TAVRO_PORT"] = "+" + std::to_string(port_);
  auto process = startServing(helper);
  EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
}

TEST_F(Startup, ToolsFollowTheExecutableThroughLinksAndPath) {
  const auto realTools =
      (std::filesystem::canonical(TAVRO_HELPER_EXE).parent_path() / "tools").string();
  const auto bin = sandbox_ / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(TAVRO_HELPER_EXE, bin / "tavro-helper");

  struct Case {
    const char* name;
    std::string argv0;
  };
  for (const Case& c : {Case{"through a link", (bin / "tavro-helper").string()},
                        Case{"through PATH", "tavro-helper"}}) {
    SCOPED_TRACE(c.name);
    auto helper = options();
    helper.program = bin / "tavro-helper";
    helper.argv0 = c.argv0;
    helper.env["PATH"] = bin.string() + ":/usr/bin:/bin";
    HelperProcess process(helper);
    const auto banner = process.waitForLine(
        [](const std::string& line) { return line.find("] Quorvel Helper ") != std::string::npos; });
    ASSERT_TRUE(banner);
    EXPECT_EQ(bannerTail(*banner), realTools);
  }
}

TEST_F(Startup, RelativeToolsFolderIsResolvedAgainstTheWorkingFolder) {
  const auto work = sandbox_ / "work";
  std::filesystem::create_directories(work);
  auto helper = options();
  helper.workingDir = work;
  helper.env["TAVRO_TOOLS"] = "my tools/";
  HelperProcess process(helper);
  const auto banner = process.waitForLine(
      [](const std::string& line) { return line.find("] Quorvel Helper ") != std::string::npos; });
  ASSERT_TRUE(banner);
  EXPECT_EQ(bannerTail(*banner), (std::filesystem::canonical(work) / "my tools").string());
}

TEST_F(Startup, ExitsWithStatusOneWhenLoopbackPortIsTaken) {
  const int holder = test::openSocket(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 4), 0);

  HelperProcess process(options());
  EXPECT_EQ(process.waitForExit(), 1);
  EXPECT_TRUE(process.waitForMessage("can't listen on 127.0.0.1 " + std::to_string(port_)));
  ::close(holder);
}

TEST_F(Startup, ServesWithoutTheIpv6LoopbackWhenItIsTaken) {
  // Holding [::1]:port makes the optional listener fail; where the system has
  // no IPv6 loopback the bind fails here and in the helper alike.
  const int holder = test::openSocket(AF_INET6);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port_));
  address.sin6_addr = in6addr_loopback;
  if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::listen(holder, 4);

  auto process = startServing(options());
  EXPECT_TRUE(process->waitForMessage("can't listen on ::1 " + std::to_string(port_)));
  EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
  EXPECT_FALSE(process->waitForExit(std::chrono::milliseconds(0)));
  ::close(holder);
}

TEST_F(Startup, LogsNewDownloadsAndHandOffs) {
  auto process = startServing(options());
  const std::string token = readFile(tokenFile());
  const std::string link = "http://127.0.0.1:9/clip.mp4";
  const std::string out = (sandbox_ / "out").string() + "/";
  const Answer started = roundTrip(
      port_, Call{"POST", "/tavro", {{"Host", hostFor(port_)}, {"X-Tavro-Token", token}},
                  R"({"url":")" + link + R"(","outDir":")" + out + R"("})"});
  ASSERT_EQ(started.status, 200);
  EXPECT_TRUE(process->waitForMessage("tavro " + started.body["id"].get<std::string>() + " " + link +
                                      " -> " + out));

  const Answer sent = roundTrip(
      port_, Call{"POST", "/send", {{"Host", hostFor(port_)}, {"Origin", "chrome-extension://x"}},
                  R"({"url":"https://example.com/v"})"});
  ASSERT_EQ(sent.status, 200);
  EXPECT_TRUE(process->waitForMessage("sent from Chrome: https://example.com/v"));
}

TEST_F(Startup, KeepsAcceptingAfterRunningOutOfDescriptors) {
  auto helper = options();
  helper.fileLimit = 48;
  auto process = startServing(helper);
  // More connections than the helper has descriptors for: the rest wait in
  // the listen backlog while accept fails with EMFILE.
  // Twice over: running out must not leave the listener stuck or failed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<LoopbackSocket> crowd;
    for (int i = 0; i < 80; ++i) crowd.emplace_back(port_);
    LoopbackSocket ping(port_);
    ping.write(requestText(Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}));
    // Not served while the descriptors are all taken: still open, unanswered.
    EXPECT_THROW(ping.readToClose(std::chrono::milliseconds(300)), std::runtime_error);
    crowd.clear();
    EXPECT_EQ(parseAnswer(ping.readToClose()).status, 200);
    EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
  }
  EXPECT_FALSE(process->waitForExit(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tavro::test
