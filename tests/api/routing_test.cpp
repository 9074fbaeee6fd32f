/*
 * Checks what the server decides before an endpoint does its work: the host first, then whether
 * the method and token are acceptable, and only then whether the route exists. Each refusal has
 * its own message, which is how the tests tell which check answered. Later tests use raw sockets
 * to send broken or partial requests, and load the server with silent connections and blocked
 * tasks to see that it still answers.
 */
#include <gtest/gtest.h>

#include "platform/file_limit.h"
#include "base/config.h"
#include "serving.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

const std::string MISMATCH = "Quorvel's panel and helper don't match. Run Install Quorvel again.";

using RoutingTest = Serving;

TEST_F(RoutingTest, HostMustNameLoopbackAndThisPort) {
  struct Case {
    std::optional<std::string> host;
    int status;
  };
  const std::string port = std::to_string(this->port());
  // Just two spellings pass, each with this server's port. A missing port, a neighbouring one,
  // capitals and the IPv6 loopback address are all refused.
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"127.0.0.1:" + std::to_string(this->port() + 1), 403},
      {"127.0.0.1", 403},
      {"LOCALHOST:" + port, 403},
      {"[::1]:" + port, 403},
      {"evil.example:" + port, 403},
      {std::nullopt, 403},
  };
  for (const auto& c : cases) {
    Call request{"GET", "/ping", {}, ""};
    if (c.host) request.headers.emplace_back("Host", *c.host);
    const Answer answer = call(request);
    EXPECT_EQ(answer.status, c.status) << c.host.value_or("(none)");
    if (c.status == 403) {
      EXPECT_EQ(answer.body, nlohmann::json({{"error", "wrong host"}}));
    }
  }
}

TEST_F(RoutingTest, WrongHostIsRefusedBeforeEveryOtherCheck) {
  for (const char* target : {"/send", "/jobs", "/nowhere"}) {
    // The token is right, so only the host can be at fault. Without the host check coming first,
    // /send would complain about the missing origin and /nowhere would be a 404.
    const Answer answer = call(Call{"POST", target, {{"Host", "localhost:1"}, {"X-Tavro-Token", TEST_TOKEN}}, ""});
    EXPECT_EQ(answer.body, nlohmann::json({{"error", "wrong host"}})) << target;
  }
}

TEST_F(RoutingTest, OptionsIsRefusedOnEveryPath) {
  // The list includes /ping, which takes other methods, and a path that doesn't exist: neither
  // changes the refusal.
  for (const char* target : {"/ping", "/send", "/jobs", "/nowhere"}) {
    const Answer answer = call("OPTIONS", target);
    EXPECT_EQ(answer.status, 403) << target;
    EXPECT_EQ(answer.body, nlohmann::json({{"error", "no"}})) << target;
  }
}

TEST_F(RoutingTest, PingAnswersAnyMethodWithoutToken) {
  // An executable ffmpeg is put in place but no yt-dlp, so the answer has to report "missing" for
  // its version and false for the tool.
  std::filesystem::create_directories(TOOLS);
  const auto ffmpeg = TOOLS / "ffmpeg";
  writeFile(ffmpeg, "#!/bin/sh\n");
  std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
  for (const char* method : {"GET", "POST", "DELETE"}) {
    const Answer answer = call(method, "/ping", "", "");
    ASSERT_EQ(answer.status, 200) << method;
    EXPECT_EQ(answer.body["app"], "tavro-helper");
    EXPECT_EQ(answer.body["version"], "2.3.1");
    EXPECT_EQ(answer.body["ytdlp"], "missing");
    EXPECT_EQ(answer.body.size(), 4u);
    const auto& tools = answer.body["tools"];
    EXPECT_EQ(tools.size(), 4u);
    for (const char* name : {"yt-dlp", "ffmpeg", "ffprobe", "deno"}) {
      EXPECT_TRUE(tools[name].is_boolean()) << name;
    }
    EXPECT_FALSE(tools["yt-dlp"].get<bool>());
  }
}

TEST_F(RoutingTest, TokenMustMatchExactly) {
  struct Case {
    const char* name;
    std::string token;
    int status;
  };
  // The near misses catch a comparison that looks at part of the token only. The longer one begins
  // with the whole right token, so a check of the beginning alone would let it in.
  const std::vector<Case> cases = {
      {"missing", "", 403},
      {"wrong first character", WRONG_AT_START, 403},
      {"wrong last character", WRONG_AT_END, 403},
      {"one character short", TEST_TOKEN.substr(1), 403},
      {"one character more", TEST_TOKEN + "a", 403},
      {"right", TEST_TOKEN, 200},
  };
  for (const auto& c : cases) {
    const Answer answer = call("GET", "/jobs", "", c.token);
    EXPECT_EQ(answer.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(answer.body, nlohmann::json({{"error", MISMATCH}})) << c.name;
    }
  }
}

TEST_F(RoutingTest, HeaderNamesMatchWhateverTheirCase) {
  // HTTP header names have no case, so both the host and the token must be found under names in
  // capitals.
  const Answer answer = call(
      Call{"GET", "/jobs", {{"HOST", hostFor(port())}, {"X-TAVRO-TOKEN", TEST_TOKEN}}, ""});
  EXPECT_EQ(answer.status, 200);
}

TEST_F(RoutingTest, UnknownRoutesAre404OnlyAfterTheTokenCheck) {
  EXPECT_EQ(call("GET", "/nowhere").body, nlohmann::json({{"error", "not found"}}));
  EXPECT_EQ(call("GET", "/nowhere").status, 404);
  // Without the token an unknown path gets the token message, so the answer doesn't give away
  // which paths exist.
  EXPECT_EQ(call("GET", "/nowhere", "", "").body, nlohmann::json({{"error", MISMATCH}}));
  // Known paths with the wrong method.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/cancel"}, {"GET", "/reveal"}, {"GET", "/update"}, {"POST", "/jobs"},
           {"GET", "/tavro"}, {"POST", "/inbox"}, {"get", "/jobs"}, {"GET", "/Jobs"}}) {
    const Answer answer = call(method, target);
    EXPECT_EQ(answer.status, 404) << method << " " << target;
    EXPECT_EQ(answer.body, nlohmann::json({{"error", "not found"}})) << method << " " << target;
  }
}

TEST_F(RoutingTest, UnparseableTargetIsAnsweredAsAnUnknownPath) {
  // "%zz" is no valid escape. The request still gets an answer, unlike the malformed ones below,
  // whose connections are just closed.
  EXPECT_EQ(call("GET", "/jobs%zz").status, 404);
}

TEST_F(RoutingTest, AnswersCarryOnlyTheFixedHeaders) {
  // One success and two refusals made at different checks, so the headers are seen to be the same
  // on each of these ways out.
  for (const Answer& answer : {call("GET", "/ping"), call("OPTIONS", "/jobs"), call("GET", "/jobs", "", "")}) {
    // Drops the status line and compares all that is left as one text, so an extra header or a
    // changed order fails too.
    const std::string rest = answer.head.substr(answer.head.find("\r\n") + 2);
    EXPECT_EQ(rest,
              "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(answer.payload.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close");
  }
}

TEST_F(RoutingTest, HalfARequestThenCloseGetsNoAnswer) {
  LoopbackSocket socket(port());
  socket.write("GET /ping HTTP/1.1\r\nHost: " + hostFor(port()) + "\r\n");
  // Ends only the sending side. The socket can still read, so an answer would be noticed if one
  // came.
  socket.shutdownWrite();
  EXPECT_EQ(socket.readToClose(), "");
}

TEST_F(RoutingTest, MalformedRequestsAreClosedWithoutAnswer) {
  const std::string host = "Host: " + hostFor(port()) + "\r\n";
  // A request line without a target, a body length one above a million, a negative length, and
  // 70000 bytes without a line end. The second sends no body at all: the announced length is
  // enough to refuse it.
  for (const std::string& raw : {
           "GET\r\n" + host + "\r\n",
           "POST /tavro HTTP/1.1\r\n" + host + "Content-Length: 1000001\r\n\r\n",
           "POST /tavro HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n{}",
           std::string(70000, 'a'),
       }) {
    LoopbackSocket socket(port());
    socket.write(raw);
    EXPECT_EQ(socket.readToClose(), "") << raw.substr(0, 40);
  }
}

TEST_F(RoutingTest, RequestSentInPiecesIsAnsweredOnceComplete) {
  // The cuts fall inside the path and just before the blank line that ends the head, so no piece
  // can be understood without the ones before it.
  LoopbackSocket socket(port());
  socket.write("GET /pi");
  socket.write("ng HTTP/1.1\r\nHost: " + hostFor(port()));
  socket.write("\r\n\r\n");
  EXPECT_EQ(parseAnswer(socket.readToClose()).status, 200);
}

TEST_F(RoutingTest, ThousandSilentConnectionsDoNotHoldUpAnswers) {
  // Comes first because the server runs in this process: each connection takes a descriptor at
  // both ends, about two thousand in all.
  raiseFileLimit();
  std::vector<LoopbackSocket> silent;
  silent.reserve(1000);
  for (int i = 0; i < 1000; ++i) silent.emplace_back(port());
  EXPECT_EQ(call("GET", "/ping").status, 200);
  EXPECT_EQ(call("GET", "/jobs").status, 200);
}

TEST_F(RoutingTest, FiftyBlockedBackgroundTasksDoNotHoldUpAnswers) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  // Serves twice: 50 shows that all the tasks run at the same time, and 0 at the end that none of
  // them still uses the locals they hold by reference.
  std::atomic<int> running{0};
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(server().background().submit([&] {
      ++running;
      {
        std::unique_lock lock(mutex);
        // The condition is checked again after each wake-up, so a task can't go on before
        // `release` is set.
        released.wait(lock, [&] { return release; });
      }
      --running;  // the last touch of this test's locals
    }));
  }
  // Every task gets a thread of its own at once.
  EXPECT_TRUE(waitFor([&] { return running == 50; }));
  // The tasks stay blocked until both answers are in, so these can't come from a thread the tasks
  // gave back. The requests are written by hand so that this short deadline applies to reading
  // them.
  const auto deadline = std::chrono::seconds(2);
  LoopbackSocket ping(port());
  ping.write(requestText(Call{"GET", "/ping", {{"Host", hostFor(port())}}, ""}));
  EXPECT_EQ(parseAnswer(ping.readToClose(deadline)).status, 200);
  LoopbackSocket jobs(port());
  jobs.write(requestText(Call{"GET", "/jobs", {{"Host", hostFor(port())}, {"X-Tavro-Token", TEST_TOKEN}}, ""}));
  EXPECT_EQ(parseAnswer(jobs.readToClose(deadline)).status, 200);
  {
    // Set under the mutex, so a task can't check the flag, find it false and then miss the
    // notification before it starts waiting.
    std::lock_guard guard(mutex);
    release = true;
  }
  released.notify_all();
  // The tasks wait on this test's locals: they must be done with them before it returns.
  EXPECT_TRUE(waitFor([&] { return running == 0; }));
}

}  // namespace
}  // namespace tavro::test
