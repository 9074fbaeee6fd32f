// build/tavro against the real helper and a local web server, as a user runs
// it from a terminal or a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <sstream>

#include "client/client_run.h"
#include "client/display_text.h"
#include "support/pseudo_terminal.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::AnyOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The newline that ends the last line adds no empty entry, so back() is the last line printed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The name the client gives a job: its title, or its link while it has none.
std::string nameOf(const json& job) { return job.contains("title") ? job["title"] : job["url"]; }

TEST_F(ClientRun, GetDownloadsALinkIntoAFolderWithAPlainLinePerStage) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  // "footage" is relative on purpose: the client has to resolve it against its own working folder
  // before the helper sees it.
  const ClientResult run = tavro({"get", link, "--to", "footage"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // Paths are compared as text below, so links in the sandbox's own path have to be resolved
  // first.
  const fs::path folder = fs::canonical(box.path()) / "footage";
  EXPECT_EQ(readFile(folder / "clip.mp4"), readFile(webFile("clip.mp4")));

  const json jobs = call("GET", "/jobs").body;
  ASSERT_EQ(jobs.size(), 1u);
  const std::string id = jobs[0]["id"];
  EXPECT_EQ(jobs[0]["outDir"], folder.string()) << "a relative folder is taken from the working folder";
  const auto lines = linesOf(run.out);
  // The least possible output is the link line, the closing "Done" stage and the two lines of the
  // result.
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], id + "  " + link);
  // The bound leaves out the last two lines, which give the result and not a stage. It is written
  // as i + 2 because subtracting from an unsigned size could wrap.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith(id + "  ")) << run.out;
    EXPECT_NE(lines[i], lines[i - 1]) << "a line only when the stage changes:\n" << run.out;
  }
  EXPECT_EQ(lines[lines.size() - 3], id + "  Done");
  EXPECT_EQ(lines[lines.size() - 2], id + "  done: clip");
  EXPECT_EQ(lines.back(), "  " + (folder / "clip.mp4").string());
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no cursor movements into a pipe";
}

TEST_F(ClientRun, GetFollowsTwoLinksAtOnce) {
  makeClip(webFile("second.mp4"), 1);
  startHelper();
  const ClientResult run =
      tavro({"get", web.url("/files/clip.mp4"), web.url("/files/second.mp4"), "--to", out().string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const json jobs = call("GET", "/jobs").body;
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string name : {"clip", "second"})
    EXPECT_EQ(readFile(out() / (name + ".mp4")), readFile(webFile(name + ".mp4"))) << name;
  for (const json& job : jobs) {
    EXPECT_EQ(job["status"], "done");
    // The result line and its path are matched as one piece, so a line of the other job may not
    // come between them.
    EXPECT_THAT(run.out, HasSubstr(job["id"].get<std::string>() + "  done: " + nameOf(job) + "\n  " +
                                   job["files"][0].get<std::string>() + "\n"));
  }
}

TEST_F(ClientRun, AFailedJobGivesItsSentenceAndExitStatusOne) {
  startHelper();
  // One link works and one doesn't: a single failure sets the exit status, yet the good file is
  // still saved.
  const ClientResult run =
      tavro({"get", web.url("/files/clip.mp4"), web.url("/files/missing.mp4"), "--to", out().string()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const json jobs = call("GET", "/jobs").body;
  ASSERT_EQ(jobs.size(), 2u);
  // The list is expected in the order in which the links were given.
  EXPECT_EQ(jobs[0]["status"], "done");
  EXPECT_TRUE(fs::exists(out() / "clip.mp4"));
  const json& failed = jobs[1];
  ASSERT_EQ(failed["status"], "error");
  // The helper's own sentence, word for word.
  EXPECT_THAT(run.out, HasSubstr(failed["id"].get<std::string>() + "  failed: " + nameOf(failed) + "\n  " +
                                 failed["error"].get<std::string>() + "\n"));
}

TEST_F(ClientRun, CtrlCCancelsTheJobsItStartedAndExits130) {
  startHelper();
  const auto client = startClient({"get", web.url("/held/clip.mp4"), "--to", out().string()});
  // A download waiting at the gate can't finish by itself, so the signal is sure to reach a job
  // that is still running.
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("clip.mp4") == 1; }));
  // Its first line says it follows the job.
  ASSERT_TRUE(waitFor([&] { return client->out().find('\n') != std::string::npos; }));
  client->signal(SIGINT);
  const ClientResult run = client->finish();
  // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  const json jobs = call("GET", "/jobs").body;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["status"], "cancelled");
  EXPECT_THAT(run.out, HasSubstr(jobs[0]["id"].get<std::string>() + "  cancelled: "));
  // A cancelled download must leave nothing under the final name.
  EXPECT_FALSE(fs::exists(out() / "clip.mp4"));
}

TEST_F(ClientRun, OnATerminalEachJobHasALiveLine) {
  startHelper();
  auto env = clientEnv();
  env["TERM"] = "xterm";
  // The terminal is 72 columns wide, which is where the limit of 71 further down comes from.
  TerminalProcess terminal(TAVRO_CLIENT_EXE, {"get", web.url("/held/clip.mp4"), "--to", out().string()}, env,
                           box.path(), 72);
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("clip.mp4") == 1; }));
  // Half the file came before the gate: the line shows a part-filled bar before the rest comes.
  const std::regex partFilled("Downloading +\\[#+-+\\] +[1-9][0-9]?%");
  ASSERT_TRUE(waitFor([&] { return std::regex_search(terminal.output(), partFilled); })) << terminal.output();
  web.gates().open("clip.mp4");
  ASSERT_EQ(terminal.waitForExit(), 0) << terminal.output();
  const std::string shown = terminal.output();
  const std::string id = call("GET", "/jobs").body[0]["id"];

  // The line is redrawn in place.
  EXPECT_THAT(shown, HasSubstr("\x1b[1A\r\x1b[2K"));
  // The finished bar is 20 cells wide. The terminal turns each newline into "\r\n", hence the
  // endings here.
  EXPECT_THAT(shown, ContainsRegex("\r\x1b\\[2Kclip +Done +\\[####################\\] 100%\r\n"));
  EXPECT_THAT(shown, HasSubstr(id + "  done: clip\r\n"));
  EXPECT_EQ(shown.find(id + "  Downloading"), std::string::npos) << "no plain lines on a terminal";
  // Every drawn line leaves the terminal's last column free, so none wraps.
  for (std::size_t at = shown.find("\x1b[2K"); at != std::string::npos; at = shown.find("\x1b[2K", at + 1)) {
    // Skips the four bytes of the erase sequence, which take no column. If no line end follows,
    // the rest of the output counts as the line.
    const std::size_t start = at + 4;
    const std::string line = shown.substr(start, shown.find("\r\n", start) - start);
    EXPECT_LE(columnsOf(line), 71u) << line;
  }
}

TEST_F(ClientRun, PreviewShowsAFileLinkAndSavesItsPicture) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  // The picture's relative name is taken from the working folder, so it is expected in the
  // sandbox.
  const ClientResult run = tavro({"preview", link, "--thumbnail", "frame.jpg"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The duration may carry one decimal, since the measured length of a clip need not be a whole
  // number of seconds.
  EXPECT_THAT(run.out, ContainsRegex("^Title       clip.mp4\n"
                                     "Kind        file\n"
                                     "Duration    0:02(\\.[0-9])?\n"
                                     "Frame rate  25 fps\n"
                                     "Picture     yes\n"
                                     "Sound       yes\n$"));
  EXPECT_THAT(readFile(box / "frame.jpg"), StartsWith("\xff\xd8\xff")) << "a JPEG picture";

  const ClientResult asJson = tavro({"preview", link, "--json"});
  ASSERT_EQ(asJson.status, 0);
  const json preview = json::parse(asJson.out);
  EXPECT_EQ(preview["kind"], "file");
  EXPECT_EQ(preview["video"], link);
}

TEST_F(ClientRun, PreviewOfAVideoSiteListsItsHeightsAndFetchesItsPicture) {
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  startHelper();
  json document = json::parse(readFile(fs::path(TAVRO_TEST_SOURCE_DIR) / "preview/data/site-separate-streams.json"));
  // Points the picture's address at the local server, so the test needs no outside network.
  document["thumbnail"] = web.url("/files/poster.jpg");
  writeFile(tools() / "site.json", document.dump() + "\n");
  // The snippet prints the prepared document when the arguments contain -J, and prints nothing for
  // other calls.
  writeFile(tools() / "behaviour", "case \"$*\" in *-J*) cat \"$here/site.json\" ;; esac\n");
  // Only the first three bytes are those of a JPEG. The copy is compared byte for byte below, so
  // the picture has to be saved unchanged.
  writeFile(webFile("poster.jpg"), "\xff\xd8\xff poster");

  const ClientResult run = tavro({"preview", web.url("/pages/watch"), "--thumbnail", "poster.jpg"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "Title       Harbour at dawn\n"
            "Kind        stream\n"
            "Duration    3:32\n"
            "Frame rate  25 fps\n"
            "Heights     1080p60, 720p50, 480p25, 240p25, 144p25\n"
            "Picture     yes\n"
            "Sound       yes\n");
  EXPECT_EQ(readFile(box / "poster.jpg"), readFile(webFile("poster.jpg")));

  const ClientResult refused = tavro({"preview", web.url("/files/missing.mp4")});
  EXPECT_EQ(refused.status, 1);
  // The same question is put to the helper directly, so the expected sentence is read from its
  // answer instead of being repeated here.
  const Answer direct = call("POST", "/probe", json{{"url", web.url("/files/missing.mp4")}}.dump());
  EXPECT_EQ(refused.err, direct.body["error"].get<std::string>() + "\n") << "the helper's sentence, word for word";
}

TEST_F(ClientRun, JobsIsATableOrTheHelpersJson) {
  startHelper();
  EXPECT_EQ(tavro({"jobs"}).out, "No jobs since the helper started.\n");
  const std::string id = startJob({{"url", web.url("/files/clip.mp4")}, {"outDir", out().string()}});
  // The job has to be over first: the client and the test each fetch the list, and the two copies
  // can only be equal while nothing changes.
  ASSERT_EQ(finished(id)["status"], "done");

  const ClientResult asJson = tavro({"--json", "jobs"});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  EXPECT_EQ(json::parse(asJson.out), call("GET", "/jobs").body);
  EXPECT_EQ(json::parse(tavro({"jobs", "--json"}).out), call("GET", "/jobs").body) << "--json after the command too";

  // A header and a single row, as the helper has been given just one job.
  const auto table = linesOf(tavro({"jobs"}).out);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_THAT(table[0], ContainsRegex("^ID +STATUS +STAGE +PERCENT +TITLE$"));
  EXPECT_THAT(table[1], ContainsRegex("^" + id + " +done +Done +100% +clip$"));
}

TEST_F(ClientRun, CancelStopsAJobByItsId) {
  startHelper();
  const std::string id = startJob({{"url", web.url("/held/clip.mp4")}, {"outDir", out().string()}});
  ASSERT_TRUE(waitFor([&] { return web.gates().waiting("clip.mp4") == 1; }));
  const ClientResult run = tavro({"cancel", id});
  EXPECT_EQ(run.status, 0) << run.err;
  // Either answer is right, because the helper may reply before the job has come to a stop. The
  // check on the finished job below settles the outcome.
  EXPECT_THAT(run.out, AnyOf("Job " + id + " is cancelled.\n", "Job " + id + " is stopping.\n"));
  EXPECT_EQ(finished(id)["status"], "cancelled");

  // The id is well formed but unknown, which is the helper's answer and gives status 1. A
  // malformed id gives status 2 without any job being looked up.
  const ClientResult unknown = tavro({"cancel", "0000ffff"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "The helper has no job 0000ffff (tavro jobs lists them).\n");
}

TEST_F(ClientRun, PingAndUpdateSayWhatTheHelperAnswers) {
  fs::create_symlink(fs::path(TAVRO_TEST_TOOLS_DIR) / "fake-yt-dlp", tools() / "yt-dlp");
  writeFile(tools() / "version", "2024.01.01\n");
  // The version is kept in a file that -U rewrites, so a later --version call shows the new one,
  // as a real update would.
  writeFile(tools() / "behaviour", R"(case "$1" in
  --version) cat "$here/version" ;;
  -U) echo "2025.02.02" > "$here/version"
      echo "Updated yt-dlp to stable@2025.02.02" ;;
esac
)");
  startHelper();
  // Ping's text includes the yt-dlp version, so the test waits until the helper has reported it;
  // asking sooner could give a different answer.
  ASSERT_TRUE(helper->waitForLine(
      [](const std::string& line) { return line.find(", yt-dlp 2024.01.01,") != std::string::npos; }));
  const std::string version = call("GET", "/ping").body["version"];
  EXPECT_EQ(tavro({"ping"}).out, "tavro-helper " + version + " on 127.0.0.1:" + std::to_string(port) +
                                     ", yt-dlp 2024.01.01\nTools: deno no, ffmpeg yes, ffprobe yes, yt-dlp yes\n");

  // A held download keeps the job working for as long as the test needs, so the refusal of the
  // update doesn't depend on timing.
  const std::string id = startJob({{"url", web.url("/held/clip.mp4")}, {"outDir", out().string()}});
  ASSERT_EQ(waitForJob(id, [](const json& j) { return j["status"] == "working"; })["status"], "working");
  const ClientResult refused = tavro({"update"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Wait for the downloads to finish, then update.\n");

  // Opening the gate lets the job end, which is what the refused update was waiting for.
  web.gates().open("clip.mp4");
  ASSERT_EQ(finished(id)["status"], "done");
  const ClientResult updated = tavro({"update"});
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(updated.out, "yt-dlp 2025.02.02\nUpdated yt-dlp to stable@2025.02.02\n");
}

TEST_F(ClientRun, WithoutAHelperEveryCommandSaysHowToStartIt) {
  const std::string sentence =
      "Nothing answers on 127.0.0.1:" + std::to_string(port) + ": start the helper with scripts/run.\n";
  const std::vector<std::vector<std::string>> commands = {
      {"ping"}, {"jobs"}, {"update"}, {"cancel", "0000ffff"}, {"get", "https://example.com/a.mp4"},
      {"preview", "https://example.com/a.mp4"},
  };
  // Without a token file the missing helper still explains it best.
  for (const bool withToken : {false, true}) {
    if (withToken) writeFile(supportDir() / "token", std::string(64, 'a'));
    for (const auto& command : commands) {
      const ClientResult run = tavro(command);
      // Status 2 means the command could not be carried out at all; status 1 is used where the
      // helper itself refuses or a job fails.
      EXPECT_EQ(run.status, 2) << command[0];
      EXPECT_EQ(run.err, sentence) << command[0];
      EXPECT_EQ(run.out, "") << command[0];
    }
  }
}

TEST_F(ClientRun, ATokenTheHelperWouldRefuseStopsBeforeAnyJob) {
  startHelper();
  const fs::path file = supportDir() / "token";
  const std::string link = web.url("/files/clip.mp4");
  struct Case {
    std::string contents;  // none: no file
    std::string sentence;
  };
  // Three different causes, each with its own sentence: a token other than the helper's, no file,
  // and a file whose text is too short. Only the start is compared, since advice follows it.
  const std::vector<Case> cases = {
      {std::string(64, '0'), "The helper on 127.0.0.1:" + std::to_string(port) + " refused the token at " +
                                 file.string() + ": it was started with another one"},
      {"", "No token at " + file.string() + ": "},
      {"too short\n", "The file " + file.string() + " holds no token: "},
  };
  for (const Case& c : cases) {
    // Each round starts without a file, so the contents of the round before can't stand in for the
    // missing one.
    fs::remove(file);
    if (!c.contents.empty()) writeFile(file, c.contents);
    for (const auto& command : {std::vector<std::string>{"jobs"}, {"get", link, "--to", out().string()}}) {
      const ClientResult run = tavro(command);
      EXPECT_EQ(run.status, 2) << command[0];
      EXPECT_THAT(run.err, StartsWith(c.sentence)) << command[0];
    }
    EXPECT_EQ(tavro({"ping"}).status, 0) << "ping needs no token";
  }
  // One check after all rounds is enough: a job started by any of the get commands would still be
  // listed.
  EXPECT_EQ(call("GET", "/jobs").body, json::array());
}

TEST_F(ClientRun, ArgumentsItCannotTakeStartNoJob) {
  startHelper();
  const std::string link = web.url("/files/clip.mp4");
  // Several rows begin with a good link, so the whole command line must be checked before the
  // first job starts. Rows with "tavro: " fix only that beginning, and the last row's empty
  // sentence matches anything, leaving just its status to check.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get", link, "clip.mp4"},
       "That doesn't look like a link: \"clip.mp4\". Copy the whole address, starting with https://\n"},
      {{"get", link, "--in", "ten"}, "--in takes a time in seconds, such as 90, 12.5 or 1:30, not \"ten\".\n"},
      {{"get", link, "--max-height", "4k"},
       "--max-height takes a picture height from 100 to 8640 pixels, not \"4k\".\n"},
      {{"preview", "www.example.com"},
       "That doesn't look like a link: \"www.example.com\". Copy the whole address, starting with https://\n"},
      {{"cancel", "a&b"}, "\"a&b\" is no job id: ids are like 3f2a9c1b (tavro jobs lists them).\n"},
      {{"get", link, "--picture-only", "--sound-only"}, "tavro: "},
      {{"get", "--to", out().string()}, "tavro: "},
      {{"fetch", link}, "tavro: "},
      {{}, ""},
  };
  for (const auto& [args, sentence] : cases) {
    const ClientResult run = tavro(args);
    // With no arguments there is no last one to print, and back() on an empty vector is undefined.
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(nothing)" : args.back());
    EXPECT_THAT(run.err, StartsWith(sentence)) << (args.empty() ? "(nothing)" : args.back());
  }
  EXPECT_EQ(call("GET", "/jobs").body, json::array());
}

TEST_F(ClientRun, HelpSaysWhatEachCommandTakes) {
  const ClientResult top = tavro({"--help"});
  EXPECT_EQ(top.status, 0);
  // Only the presence of these words is checked, so the help can be reworded freely as long as
  // each command and option is still named.
  for (const char* word : {"get", "jobs", "cancel", "preview", "update", "ping", "--json", "TAVRO_PORT", "scripts/run"})
    EXPECT_THAT(top.out, HasSubstr(word));
  const ClientResult get = tavro({"get", "--help"});
  EXPECT_EQ(get.status, 0);
  for (const char* word : {"URL", "--to DIR", "--in SECONDS", "--out SECONDS", "--picture-only", "--sound-only",
                           "--max-height N", "--drop-whole", "Ctrl-C", "130"})
    EXPECT_THAT(get.out, HasSubstr(word));
}

}  // namespace
}  // namespace tavro::test
