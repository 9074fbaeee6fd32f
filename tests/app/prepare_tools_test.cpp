// scripts/prepare-tools puts the release build of yt-dlp in the tools folder
// only when it came over https, with SHA2-256SUMS signed by the release key and
// listing its SHA-256, and runs nothing it downloaded before those checks;
// otherwise the system's yt-dlp behind the wrapper. A local https server, its
// certificate trusted by this test alone, stands in for the release folder,
// signed with keys made for this run. deno comes from the pinned lock file
// through npm (a stand-in here), install scripts off, and only once it runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/helper_process.h"
#include "support/sandbox.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Notes each run in $RAN_MARKER, so a test sees whether it was ever executed.
const std::string RELEASE_BUILD = "#!/bin/sh\n[ -z \"$RAN_MARKER\" ] || echo ran >>\"$RAN_MARKER\"\necho 2099.01.01\n";
const std::string RELEASE_SUM = "c1589262c1d17fa24fec1f20d7e28152d8046a01e813ba4959d7a2e46cf97d99";
const std::string OTHER_SUM = "0000000000000000000000000000000000000000000000000000000000000000";

// Runs a shell command line; false when it fails.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A path as one word of a shell command line.
std::string shellWord(const fs::path& path) { return "'" + path.string() + "'"; }

// The test's own PATH, for the programs the script and the fixtures run.
std::string ownPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

// Signing keys made for this run in a GnuPG home of their own: the release
// key, whose public half prepare-tools is told to trust, and a stranger's.
class SigningKeys {
 public:
  explicit SigningKeys(const fs::path& folder) : home_(folder / "gnupg"), releaseKey_(folder / "release.key") {
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all);
    for (const char* who : {"release", "stranger"}) {
      if (!shell(gpg() + " --quick-gen-key '" + std::string(who) + " <" + who + "@example.invalid>' ed25519 sign never"))
        throw std::runtime_error("gpg could not make a key");
    }
    if (!shell(gpg() + " --armor --export release@example.invalid >" + shellWord(releaseKey_)))
      throw std::runtime_error("gpg could not export the key");
  }
  ~SigningKeys() {
    // gpg started an agent for this home; it must not outlive the test.
    shell("gpgconf --homedir " + shellWord(home_) + " --kill all >/dev/null 2>&1");
  }
  SigningKeys(const SigningKeys&) = delete;
  SigningKeys& operator=(const SigningKeys&) = delete;

  // A detached signature of `file` by "release" or "stranger", as `file`.sig.
  void sign(const std::string& who, const fs::path& file) const {
    if (!shell(gpg() + " --local-user " + who + "@example.invalid --detach-sign -o " + shellWord(file.string() + ".sig") +
               " " + shellWord(file)))
      throw std::runtime_error("gpg could not sign");
  }
  const fs::path& releaseKey() const { return releaseKey_; }

 private:
  std::string gpg() const {
    return "gpg --batch --quiet --yes --homedir " + shellWord(home_) + " --pinentry-mode loopback --passphrase ''";
  }

  fs::path home_;
  fs::path releaseKey_;
};

// tools/https_folder.py serving `folder`, over https and plain http.
class ReleaseServer {
 public:
  ReleaseServer(const fs::path& folder, const fs::path& certificate) {
    process_ = std::make_unique<test::HelperProcess>(test::HelperOptions{
        .program = fs::path(TAVRO_TEST_TOOLS_DIR) / "https_folder.py",
        .env = {{"PATH", ownPath()},
                {"HTTPS_FOLDER", folder.string()},
                {"HTTPS_CERT", certificate.string()}}});
    const auto line = process_->waitForLine([](const std::string&) { return true; }, std::chrono::seconds(30));
    if (!line) throw std::runtime_error("the https server did not start");
    std::istringstream(*line) >> httpsPort_ >> httpPort_;
  }
  std::string https(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(httpsPort_) + path; }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(httpPort_) + path; }

 private:
  std::unique_ptr<test::HelperProcess> process_;
  int httpsPort_ = 0;
  int httpPort_ = 0;
};

class PrepareTools : public ::testing::Test {
 protected:
  // The release folders, each as one case needs it, signed once for the suite.
  static void SetUpTestSuite() {
    suite = new Suite;
    const fs::path releases = suite->sandbox / "releases";
    const auto folder = [&](const std::string& name, const std::string& sums, const char* signer) {
      const fs::path dir = releases / name;
      test::writeFile(dir / "yt-dlp", RELEASE_BUILD);
      test::writeFile(dir / "yt-dlp_macos", RELEASE_BUILD);
      test::writeFile(dir / "SHA2-256SUMS", sums);
      if (signer != nullptr) suite->keys.sign(signer, dir / "SHA2-256SUMS");
      return dir;
    };
    const std::string sums = RELEASE_SUM + "  yt-dlp\n" + RELEASE_SUM + "  yt-dlp_macos\n";
    folder("signed", sums, "release");
    folder("by-a-stranger", sums, "stranger");
    folder("unsigned", sums, nullptr);
    folder("another-sum", OTHER_SUM + "  yt-dlp\n" + OTHER_SUM + "  yt-dlp_macos\n", "release");
    folder("no-sum-for-it", RELEASE_SUM + "  yt-dlp.tar.gz\n", "release");
    // Signed, then the sums changed to those of another build.
    test::writeFile(folder("changed-after-signing", sums, "release") / "SHA2-256SUMS",
                    OTHER_SUM + "  yt-dlp\n" + OTHER_SUM + "  yt-dlp_macos\n");
    suite->server = std::make_unique<ReleaseServer>(releases, suite->certificate);
  }
  static void TearDownTestSuite() {
    delete suite;
    suite = nullptr;
  }

  void SetUp() override {
    // A deno put there by other means is kept, so npm is never asked.
    test::writeFile(tools / "deno", "#!/bin/sh\necho deno 0.0.0\n");
    fs::permissions(tools / "deno", fs::perms::owner_all);
  }

  // Runs the script with `env` (no value holding a quote) added to the test's
  // own environment; its exit status.
  int prepare(const std::map<std::string, std::string>& env) {
    std::string command = "env";
    for (const auto& [name, value] : env) command += " " + name + "='" + value + "'";
    command += " '" + std::string(TAVRO_SCRIPTS_DIR) + "/prepare-tools' " + shellWord(tools) + " >" +
               shellWord(sandbox / "said") + " 2>&1";
    return std::system(command.c_str());
  }
  // Runs the script against the release folder at `url`, trusting the test's
  // certificate and release key unless told otherwise.
  int prepareFrom(const std::string& url, bool trustCertificate = true) {
    std::map<std::string, std::string> env = {{"TAVRO_YTDLP_RELEASE_URL", url},
                                              {"TAVRO_YTDLP_KEY", suite->keys.releaseKey().string()},
                                              {"RAN_MARKER", marker().string()}};
    if (trustCertificate) env["CURL_CA_BUNDLE"] = suite->certificate.string();
    return prepare(env);
  }
  std::string said() const { return test::readFile(sandbox / "said"); }
  fs::path marker() const { return sandbox / "ran"; }

  struct Suite {
    test::Sandbox sandbox;
    SigningKeys keys{sandbox.path()};
    fs::path certificate = sandbox / "certificate.pem";
    std::unique_ptr<ReleaseServer> server;
  };
  static inline Suite* suite = nullptr;

  test::Sandbox sandbox;
  const fs::path tools = sandbox / "tools";
};

TEST_F(PrepareTools, UsesTheReleaseBuildOnlyWhenItsSignedSumMatches) {
  ASSERT_EQ(prepareFrom(suite->server->https("/signed")), 0) << said();
  EXPECT_FALSE(fs::is_symlink(tools / "yt-dlp"));
  EXPECT_EQ(test::readFile(tools / "yt-dlp"), RELEASE_BUILD);
  EXPECT_NE(said().find("yt-dlp: release build 2099.01.01, signature and SHA-256 checked"), std::string::npos)
      << said();
  EXPECT_EQ(fs::status(tools / "ffmpeg").type(), fs::file_type::regular);
  EXPECT_EQ(fs::status(tools / "ffprobe").type(), fs::file_type::regular);

  // Run again, the release build stays whatever the server now offers.
  ASSERT_EQ(prepareFrom(suite->server->https("/by-a-stranger")), 0) << said();
  EXPECT_EQ(test::readFile(tools / "yt-dlp"), RELEASE_BUILD);
  EXPECT_NE(said().find("yt-dlp: release build 2099.01.01, kept"), std::string::npos) << said();
}

TEST_F(PrepareTools, NeverRunsAReleaseBuildThatFailsACheckAndFallsBackToTheSystemsYtDlp) {
  if (std::string(TAVRO_YT_DLP).empty()) GTEST_SKIP() << "no yt-dlp on this system";
  const struct {
    const char* what;
    std::string url;
    bool trustCertificate = true;
  } cases[] = {
      {"signed by another key", suite->server->https("/by-a-stranger")},
      {"no signature", suite->server->https("/unsigned")},
      {"sums changed after signing", suite->server->https("/changed-after-signing")},
      {"signed sums of another build", suite->server->https("/another-sum")},
      {"signed sums without it", suite->server->https("/no-sum-for-it")},
      {"no such release", suite->server->https("/missing")},
      {"plain http", suite->server->http("/signed")},
      {"redirected to plain http", suite->server->https("/via-http/signed")},
      {"a certificate nobody trusts", suite->server->https("/signed"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tools / "yt-dlp");
    fs::remove(marker());
    ASSERT_EQ(prepareFrom(c.url, c.trustCertificate), 0) << said();
    EXPECT_EQ(fs::canonical(tools / "yt-dlp"), fs::canonical(fs::path(TAVRO_SCRIPTS_DIR) / "yt-dlp-wrapper"));
    EXPECT_EQ(fs::canonical(tools / "yt-dlp-system"), fs::canonical(TAVRO_YT_DLP));
    EXPECT_NE(said().find("through scripts/yt-dlp-wrapper"), std::string::npos) << said();
    EXPECT_FALSE(fs::exists(marker())) << "the downloaded build was run";
  }
}

// deno, with a stand-in npm first on PATH that notes how it was called and
// installs a platform package whose binary behaves as `deno` says.
TEST_F(PrepareTools, DenoComesFromThePinnedLockFileAndMustRun) {
  const fs::path bin = sandbox / "bin";
  test::writeFile(bin / "npm",
                  "#!/bin/sh\n"
                  "echo \"$@\" >>\"$NPM_CALLS\"\n"
                  "[ -n \"$NPM_FAILS\" ] && exit 1\n"
                  "cp package-lock.json \"$NPM_CALLS.lock\"\n"
                  "mkdir -p node_modules/@deno/some-platform\n"
                  "printf '%s\\n' \"$DENO_BODY\" >node_modules/@deno/some-platform/deno\n"
                  "chmod 755 node_modules/@deno/some-platform/deno\n");
  fs::permissions(bin / "npm", fs::perms::owner_all);
  const fs::path calls = sandbox / "npm-calls";
  const std::string path = bin.string() + ":" + ownPath();
  const std::string runs = "#!/bin/sh\necho deno 9.9.9 pinned";
  struct Case {
    const char* what;
    std::function<void()> before;
    std::map<std::string, std::string> npm;  // the stand-in's settings
    bool npmCalled;
    std::string says;  // the deno line
  };
  const std::string pinned = test::readFile(fs::path(TAVRO_SCRIPTS_DIR) / "deno/package-lock.json");
  const std::vector<Case> cases = {
      {"put there by other means: kept", [] {}, {{"DENO_BODY", runs}}, false, "deno: deno 0.0.0"},
      {"missing: installed", [&] { fs::remove(tools / "deno"); }, {{"DENO_BODY", runs}}, true,
       "deno: deno 9.9.9 pinned"},
      {"installed from this lock file: kept", [] {}, {{"DENO_BODY", runs}}, false, "deno: deno 9.9.9 pinned"},
      {"installed from an older lock file: replaced",
       [&] { test::writeFile(tools / ".deno/package-lock.json", "{}"); }, {{"DENO_BODY", runs}}, true,
       "deno: deno 9.9.9 pinned"},
      {"a binary that does not run", [&] { fs::remove(tools / "deno"); }, {{"DENO_BODY", "#!/bin/sh\nexit 1"}},
       true, "deno: not available"},
      {"npm fails", [&] { fs::remove(tools / "deno"); }, {{"DENO_BODY", runs}, {"NPM_FAILS", "1"}}, true,
       "deno: not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    fs::remove(calls);
    std::map<std::string, std::string> env = c.npm;
    env["PATH"] = path;
    env["NPM_CALLS"] = calls.string();
    // No release folder answers: the yt-dlp part falls back at once.
    env["TAVRO_YTDLP_RELEASE_URL"] = "https://127.0.0.1:1";
    prepare(env);
    EXPECT_NE(said().find(c.says), std::string::npos) << said();
    EXPECT_EQ(fs::exists(calls), c.npmCalled);
    if (!c.npmCalled) continue;
    EXPECT_TRUE(test::readFile(calls).starts_with("ci --ignore-scripts ")) << test::readFile(calls);
    if (!c.npm.contains("NPM_FAILS")) {
      EXPECT_TRUE(test::readFile(calls.string() + ".lock") == pinned) << "npm saw another lock file";
    }
    EXPECT_EQ(fs::exists(tools / "deno"), c.says != "deno: not available");
  }
}

}  // namespace
}  // namespace tavro
