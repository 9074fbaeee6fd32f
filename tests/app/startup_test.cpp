#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <regex>

#include "base/unique_fd.h"
#include "support/helper_process.h"
#include "support/loopback_client.h"
#include "support/sandbox.h"
#include "support/sockets.h"

namespace tavro::test {
namespace {

const std::regex LOG_LINE(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] .+)");
// Used with regex_match, which must cover the whole text, so a new token file may not even end in
// a line feed.
const std::regex TOKEN_FORM("[0-9a-f]{64}");
// The customary "nobody" user and group, standing for another local user.
constexpr uid_t NOBODY = 65534;

class Startup : public ::testing::Test {
 protected:
  HelperOptions options() {
    HelperOptions helper;
    // The home folder lies in the sandbox, so the helper's token and support folder never touch
    // the user's own.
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
    // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT; the
    // process is handed back either way.
    EXPECT_TRUE(process->waitForMessage(listening())) << "no listening line";
    return process;
  }
  // Serves as a probe for a token: 200 means the helper accepts it, 403 that it refuses it.
  int jobsStatus(const std::string& token) {
    return roundTrip(port_, Call{"GET", "/jobs", {{"Host", hostFor(port_)}, {"X-Tavro-Token", token}}, ""})
        .status;
  }
  static std::string bannerTail(const std::string& line) {
    // The marker is 11 characters long, so the result starts at the folder's first character. The
    // line must contain the marker, so callers find the banner first.
    return line.substr(line.find(", tools in ") + 11);
  }

  Sandbox sandbox_;
  int port_ = freePort();
};

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  // Keeps the permission bits and drops the file type. When stat fails the zeroed struct gives 0,
  // which no test expects.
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
  // Read after the token has been loaded and used in a request, so the lines from startup are
  // covered too.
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
    // Another user's file (needs the right to give files away).
    bool foreign = false;
  };
  // The cases mark the edges of what is kept: 31 characters are too few and 32 enough, white space
  // around the token is allowed, and a mode that is too open is narrowed without replacing the
  // token.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, 0600, false},
      {"64 hex and a line feed", valid + "\n", 0600, true},
      {"surrounded by white space", "  \t" + valid + "\r\n\n", 0600, true},
      {"31 characters", std::string(31, 'x'), 0600, false},
      {"32 characters", std::string(32, 'x'), 0600, true},
      {"readable by group and others", valid, 0644, true},
      {"not UTF-8", std::string(40, 'a') + "\xff", 0600, false},
      {"owned by another user", valid, 0600, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty home, or the token of the case before would be found.
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(supportDir());
    if (c.contents) {
      writeFile(tokenFile(), *c.contents);
      ::chmod(tokenFile().c_str(), c.mode);
      // Giving a file away needs privileges. Without them only this case is passed over;
      // GTEST_SKIP would end the whole test.
      if (c.foreign && ::chown(tokenFile().c_str(), NOBODY, NOBODY) != 0) {
        std::cout << "skipped \"" << c.name << "\": files cannot be given away here\n";
        continue;
      }
    }
    auto helper = startServing(options());
    if (c.foreign) {
      EXPECT_TRUE(helper->waitForMessage("the token file belongs to another user; a new token replaces it"));
      struct stat info {};
      ASSERT_EQ(::stat(tokenFile().c_str(), &info), 0);
      // The helper runs as the same user as the test, so a replaced file must belong to that user.
      EXPECT_EQ(info.st_uid, ::geteuid());
    }
    const std::string now = readFile(tokenFile());
    EXPECT_EQ(modeOf(tokenFile()), 0600u);
    if (c.kept) {
      // Compared with the white space included: a kept file is not rewritten in trimmed form.
      EXPECT_EQ(now, *c.contents);
      // Cuts out the token a client would send. For the case with white space around it, the first
      // character is at 3 and the last at 66, giving 66 - 3 + 1 = 64 characters.
      const auto first = now.find_first_not_of(" \t\r\n");
      const auto token = now.substr(first, now.find_last_not_of(" \t\r\n") - first + 1);
      EXPECT_EQ(jobsStatus(token), 200);
    } else {
      EXPECT_TRUE(std::regex_match(now, TOKEN_FORM)) << now;
      EXPECT_EQ(jobsStatus(now), 200);
      if (c.contents) {
        // A replaced token must stop working, even one that was well formed but came from another
        // user's file.
        EXPECT_EQ(jobsStatus(*c.contents), 403);
      }
    }
    // The file was written whole into place: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(supportDir()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(Startup, SupportFolderIsOwnerOnly) {
  struct Case {
    const char* name;
    std::optional<mode_t> found;
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"found readable by others", 0755},
                        Case{"found writable by all", 0777}, Case{"found owner-only", 0700}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home());
    if (c.found) {
      // The umask can take bits away from a folder made here, so the mode is set explicitly
      // afterwards.
      std::filesystem::create_directories(supportDir());
      ::chmod(supportDir().c_str(), *c.found);
    }
    auto helper = startServing(options());
    EXPECT_EQ(modeOf(supportDir()), 0700u);
    EXPECT_EQ(jobsStatus(readFile(tokenFile())), 200);
  }
}

TEST_F(Startup, ClearsWhatEarlierRunsLeftInTheDownloadPlaces) {
  // A helper stopped in the middle of a site download leaves its place behind.
  const std::filesystem::path places = supportDir() / "yt-dlp work";
  writeFile(places / "yt-dlp 4" / "Interview.f137.mp4.part", std::string(1000, 'x'));
  writeFile(places / "yt-dlp 9 2" / "Interview.mp4", "whole");
  const std::filesystem::path elsewhere = sandbox_ / "kept.mp4";
  writeFile(elsewhere, "not the helper's");
  std::filesystem::create_directory_symlink(sandbox_.path(), places / "link to elsewhere");

  auto helper = startServing(options());
  // Served only once the places are clear.
  EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
  EXPECT_TRUE(std::filesystem::is_directory(places));
  EXPECT_TRUE(std::filesystem::is_empty(places));
  EXPECT_EQ(readFile(elsewhere), "not the helper's");
}

TEST_F(Startup, PortWithLeadingPlusIsAccepted) {
  auto helper = options();
  helper.env["TAVRO_PORT"] = "+" + std::to_string(port_);
  // The awaited listening line has the number without the plus, so this also shows that the helper
  // parsed it.
  auto process = startServing(helper);
  EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
}

TEST_F(Startup, ToolsFollowTheExecutableThroughLinksAndPath) {
  // The expected folder is beside the real executable; looking beside the link would give the
  // sandbox's bin/tools instead.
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
    // In the second case argv0 is a bare name, which can be found only by searching PATH, so the
    // link's folder comes first.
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
  // The space must survive and the closing slash must go: the banner is expected to end in "my
  // tools", as an absolute path. The folder itself is never created.
  helper.env["TAVRO_TOOLS"] = "my tools/";
  HelperProcess process(helper);
  const auto banner = process.waitForLine(
      [](const std::string& line) { return line.find("] Quorvel Helper ") != std::string::npos; });
  ASSERT_TRUE(banner);
  EXPECT_EQ(bannerTail(*banner), (std::filesystem::canonical(work) / "my tools").string());
}

// A socket of another program listening on `host`:port; closed when dropped.
// Invalid when the system has no such loopback.
UniqueFd holdLoopbackPort(const std::string& host, int port) {
  // Large enough and suitably aligned for either address family, so one bind call below serves
  // both.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (host == "::1") {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  UniqueFd holder(test::openSocket(storage.ss_family));
  if (!holder || ::bind(holder.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(holder.get(), 4) != 0)
    return {};
  return holder;
}

TEST_F(Startup, ExitsWithStatusOneWhenEitherLoopbackPortIsTaken) {
  // Whoever holds [::1]:port would receive every request a client sends to
  // "localhost" over IPv6, token included: the helper must not start without it.
  for (const std::string host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    // Held until the end of the round, then released, so the second round has only the IPv6 port
    // taken.
    const UniqueFd holder = holdLoopbackPort(host, port_);
    if (!holder) {
      // Only the IPv6 loopback may be missing; failing to hold the IPv4 one is an error. The IPv4
      // round has already run by the time this skips.
      ASSERT_EQ(host, "::1");
      GTEST_SKIP() << "this system has no IPv6 loopback";
    }
    HelperProcess process(options());
    EXPECT_EQ(process.waitForExit(), 1);
    EXPECT_TRUE(process.waitForMessage("can't listen on " + host + " " + std::to_string(port_)));
  }
}

TEST_F(Startup, LogsNewDownloadsAndHandOffs) {
  auto process = startServing(options());
  const std::string token = readFile(tokenFile());
  // The download itself need not succeed: the test looks only at the answer and the line logged
  // for the request.
  const std::string link = "http://127.0.0.1:9/clip.mp4";
  const std::string out = (sandbox_ / "out").string() + "/";
  const Answer started = roundTrip(
      port_, Call{"POST", "/tavro", {{"Host", hostFor(port_)}, {"X-Tavro-Token", token}},
                  R"({"url":")" + link + R"(","outDir":")" + out + R"("})"});
  ASSERT_EQ(started.status, 200);
  EXPECT_TRUE(process->waitForMessage("tavro " + started.body["id"].get<std::string>() + " " + link +
                                      " -> " + out));

  // This request carries an extension's Origin and no token, and must still be answered with 200.
  const Answer sent = roundTrip(
      port_, Call{"POST", "/send", {{"Host", hostFor(port_)}, {"Origin", "chrome-extension://x"}},
                  R"({"url":"https://example.com/v"})"});
  ASSERT_EQ(sent.status, 200);
  EXPECT_TRUE(process->waitForMessage("sent from Chrome: https://example.com/v"));
}

TEST_F(Startup, ConnectionsLeaveDescriptorsForTheRestAndPingGetsIn) {
  auto helper = options();
  // Well below the 80 connections opened in each round, so the helper can't keep them all.
  helper.fileLimit = 48;
  auto process = startServing(helper);
  // More connections than the helper has descriptors: it keeps only as many as
  // leave room for the rest of its work, closing those that waited longest.
  // Twice over: a crowd must not leave the listener stuck or failed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<LoopbackSocket> crowd;
    for (int i = 0; i < 80; ++i) crowd.emplace_back(port_);
    LoopbackSocket ping(port_);
    // Sent while the whole crowd is still open, so the helper has to make room for this 81st
    // connection.
    ping.write(requestText(Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}));
    EXPECT_EQ(parseAnswer(ping.readToClose()).status, 200);
    // The first of the crowd has waited longest. It never sent a request, so it must be closed
    // without a single byte of answer.
    EXPECT_EQ(crowd.front().readToClose(), "");
    // Closes the rest of the crowd, so the next request checks that ordinary service has resumed.
    crowd.clear();
    EXPECT_EQ(roundTrip(port_, Call{"GET", "/ping", {{"Host", hostFor(port_)}}, ""}).status, 200);
  }
  // A wait of zero only asks whether the helper has exited; no status means it is still running.
  EXPECT_FALSE(process->waitForExit(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tavro::test
