// The built helper against clients that misbehave: crowds that never finish a
// request, oversized and broken requests, and requests from where they should
// not come. Whatever they send, the helper keeps answering and never ends.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <thread>

#include "support/process_cpu.h"
#include "support/sandbox.h"
#include "support/serving_helper.h"
#include "support/wait_for.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The answer expected when the token is missing, altered or sent in the wrong place.
const std::string MISMATCH = "Quorvel's panel and helper don't match. Run Install Quorvel again.";
const nlohmann::json WRONG_HOST = {{"error", "wrong host"}};
const nlohmann::json NO = {{"error", "no"}};

// Room for the crowds below plus the test's own files.
void raiseOwnDescriptorLimit(rlim_t wanted) {
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the hard limit can rule the crowds out, since a process may raise its soft limit up to
  // it.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit too low";
  // Raises and never lowers: a soft limit of 256 becomes 4096, one of 10000 stays. The change
  // holds for the whole test process.
  limit.rlim_cur = std::max(limit.rlim_cur, wanted);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// The parameter is unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// What came back on one connection: none when it was closed without an answer.
std::optional<Answer> outcome(const std::string& raw) {
  if (raw.empty()) return std::nullopt;
  return parseAnswer(raw);
}

// Sends `pieces` with a short pause between them (so the helper reads them
// apart) and returns what it wrote before closing. A send that fails because
// the helper already closed is not an error.
std::string exchange(int port, const std::vector<std::string>& pieces) {
  LoopbackSocket socket(port);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // No pause before the first piece, so single-piece cases cost no extra time.
    if (i > 0) std::this_thread::sleep_for(100ms);
    try {
      socket.write(pieces[i]);
    } catch (const std::runtime_error&) {
      break;
    }
  }
  // Reads even after a failed send, since the helper may have answered before it closed.
  return socket.readToClose(5s);
}

// A ping answered within the generous bound a busy helper gets here.
int quickPing(const ServingHelper& helper) {
  // Opens a fresh connection each time, so it also proves that the helper still accepts newcomers.
  // An answer that takes longer than the two seconds makes readToClose throw, which fails the
  // test.
  LoopbackSocket socket(helper.port());
  socket.write(requestText(helper.call("GET", "/ping", "", false)));
  return parseAnswer(socket.readToClose(2s)).status;
}

// A GET of /ping whose head, blank line included, is exactly `size` bytes.
std::string pingHeadOfSize(int port, std::size_t size) {
  const std::string start = "GET /ping HTTP/1.1\r\nHost: " + hostFor(port) + "\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  // Fills the X-Pad value with whatever is left: if start and end take 60 bytes, a size of 65536
  // gets 65476 of padding. The size must be at least start plus end, or the unsigned subtraction
  // wraps around.
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

class HostileClients : public ::testing::Test {
 protected:
  Sandbox sandbox_;
};

TEST_F(HostileClients, SilentAndTricklingCrowdsDoNotStopPing) {
  raiseOwnDescriptorLimit(4096);
  ServingHelper helper(sandbox_ / "home");
  // Lacks the blank line that ends a head, so the helper has to go on waiting for the rest.
  const std::string half = "GET /ping HTTP/1.1\r\nHost: " + hostFor(helper.port()) + "\r\n";
  std::vector<LoopbackSocket> silent;
  silent.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    silent.emplace_back(helper.port());
    silent.back().write(half);
  }

  // 200 clients sending a whole request one byte a second: none gets to finish.
  std::vector<LoopbackSocket> trickling;
  trickling.reserve(200);
  for (int i = 0; i < 200; ++i) trickling.emplace_back(helper.port());
  std::atomic<bool> stop = false;
  std::atomic<int> bytesSent = 0;
  std::thread trickle([&] {
    const std::string request = requestText(helper.call("GET", "/ping", "", false));
    // Each pass sends the same byte of the request to all 200 sockets, so one pass adds 200 to
    // bytesSent.
    for (std::size_t at = 0; !stop && at < request.size(); ++at) {
      for (auto& socket : trickling) {
        socket.write(request.substr(at, 1));
        ++bytesSent;
      }
      // Serves as a one-second sleep that ends early once stop is set, so the join below is quick.
      waitFor([&] { return stop.load(); }, 1s);
    }
  });

  int pings = 0;
  // Pings for three seconds while the trickle runs. With the 100 ms pause, reaching the ten pings
  // required below leaves about 200 ms for each.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(quickPing(helper), 200) << "ping " << pings;
    ++pings;
    std::this_thread::sleep_for(100ms);
  }
  stop = true;
  // The thread writes to the trickling sockets, so it must end before they are cleared.
  trickle.join();
  // Passes start at about 0, 1 and 2 seconds, and 3 times 200 makes 600. This proves that the
  // trickle really ran during the pings.
  EXPECT_GE(bytesSent.load(), 600);
  EXPECT_GE(pings, 10);

  // Drops the whole crowd at once; the helper must take the mass disconnect and still answer.
  silent.clear();
  trickling.clear();
  EXPECT_EQ(quickPing(helper), 200);
  EXPECT_TRUE(helper.running());
}

TEST_F(HostileClients, ACrowdAsLargeAsTheDescriptorLimitLeavesRoomForPing) {
  raiseOwnDescriptorLimit(4096);
  HelperOptions options;
  // The roster test maps 600 descriptors to 344 connections, so a crowd of 600 is far more than
  // such a limit keeps.
  options.fileLimit = 600;
  ServingHelper helper(sandbox_ / "home", options);
  // Were every connection kept, this crowd would take the helper's last
  // descriptor and the ping would wait in the backlog.
  std::vector<LoopbackSocket> crowd;
  crowd.reserve(600);
  for (int i = 0; i < 600; ++i) crowd.emplace_back(helper.port());
  EXPECT_EQ(quickPing(helper), 200);
  // The connections that waited longest made room; the newest are still open.
  EXPECT_EQ(crowd.front().readToClose(10s), "");
  // The throw means that no close came within 300 ms. A closed connection would have returned its
  // text instead.
  EXPECT_THROW(crowd.back().readToClose(300ms), std::runtime_error);
  EXPECT_TRUE(helper.running());
}

TEST_F(HostileClients, HeadsNotCompleteThirtySecondsAfterConnectingAreClosed) {
  ServingHelper helper(sandbox_ / "home");
  const std::string host = "Host: " + hostFor(helper.port()) + "\r\n";
  // Taken before the first connection opens, so time spent connecting can only lengthen the
  // measured wait, never make a correct 30-second deadline look short.
  const auto opened = std::chrono::steady_clock::now();
  LoopbackSocket silent(helper.port());
  LoopbackSocket halfHead(helper.port());
  // A request line and a Host, but no blank line: the head stays incomplete.
  halfHead.write("GET /ping HTTP/1.1\r\n" + host);
  LoopbackSocket bodyPending(helper.port());
  // The head is complete and 5 of the 10 body bytes are there, so the head deadline must not apply
  // to this connection.
  bodyPending.write("POST /ping HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\nhello");
  // A byte every two seconds: never idle for long, never a whole head.
  LoopbackSocket trickling(helper.port());
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    // Has no line end after the padding, so it can never become a whole head. The padding alone
    // lasts 200 seconds at this pace, well past the deadline.
    const std::string head = "GET /ping HTTP/1.1\r\n" + host + "X-Pad: " + std::string(100, 'p');
    for (std::size_t at = 0; !stop && at < head.size(); ++at) {
      try {
        trickling.write(head.substr(at, 1));
      } catch (const std::runtime_error&) {
        // An exception leaving a thread's function would end the whole test process, so the
        // expected failure stops here.
        return;  // closed by the helper
      }
      waitFor([&] { return stop.load(); }, 2s);
    }
  });
  // Stops and joins the trickle however the checks below end.
  struct Joined {
    // References to the locals above. The guard is declared after them and so is destroyed first,
    // while both still exist.
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joined() {
      stop = true;
      // Destroying a std::thread that is still joinable terminates the process, which a throwing
      // readToClose below would otherwise cause.
      thread.join();
    }
  } joined{stop, trickle};

  // Sixty seconds is only the upper bound; the next check sets the lower one, so a helper that
  // closes early fails too.
  EXPECT_EQ(silent.readToClose(60s), "");
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 30s);
  // Opened just after the silent one, so its deadline is due at nearly the same moment and a short
  // wait is enough.
  EXPECT_EQ(halfHead.readToClose(10s), "");
  EXPECT_EQ(trickling.readToClose(10s), "");
  // A complete head waits for its body as long as the client takes.
  bodyPending.write("world");
  EXPECT_EQ(parseAnswer(bodyPending.readToClose()).status, 200);
  EXPECT_EQ(quickPing(helper), 200);
}

TEST_F(HostileClients, DrippingConnectionsCostLittleProcessorTime) {
  ServingHelper helper(sandbox_ / "home");
  const std::string host = "Host: " + hostFor(helper.port()) + "\r\n";
  // About 60 KB of short header lines: each one costs a parse of the head.
  std::string padding;
  // Stops at the first size of 60000 or more, at most one short line over. Even with the request
  // line, the Host and 3000 dripped bytes the head stays near 63 KB, below the 65536 accepted
  // elsewhere in these tests, so the endless head is not refused for its size.
  for (int i = 0; padding.size() < 60000; ++i) padding += "X-Pad-" + std::to_string(i) + ": p\r\n";
  struct Case {
    const char* name;
    std::string sentAtOnce;  // then a byte at a time
  };
  // The announced 100000 bytes are far more than the 3000 dripped on each connection, so no body
  // completes and the helper keeps receiving drips to the end.
  const std::vector<Case> cases = {
      {"a whole head, then its body",
       "POST /tavro HTTP/1.1\r\n" + host + "X-Tavro-Token: " + helper.token() + "\r\n" + padding +
           "Content-Length: 100000\r\n\r\n"},
      {"a head refused for its token, then its body",
       "POST /tavro HTTP/1.1\r\n" + host + padding + "Content-Length: 100000\r\n\r\n"},
      {"a head that never ends", "GET /ping HTTP/1.1\r\n" + host + padding},
  };
  // 8 connections times 3000 drips make the 24,000 single-byte writes of each case.
  constexpr int CONNECTIONS = 8, DRIPS = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so the ceiling applies to one case and not to the sum of them.
    const auto before = cpuTimeOf(helper.process().pid());
    std::vector<LoopbackSocket> drippers;
    for (int i = 0; i < CONNECTIONS; ++i) {
      drippers.emplace_back(helper.port());
      // Without this the drips could be merged on the way, and the helper would see a few large
      // reads instead of many tiny ones.
      drippers.back().sendEachWrite();
      drippers.back().write(c.sentAtOnce);
    }
    for (int drip = 0; drip < DRIPS; ++drip)
      for (auto& socket : drippers) socket.write("p");
    // The helper has read every byte once it closes the ended connections.
    for (auto& socket : drippers) {
      // Ending the sending side lets the helper finish with a request that will never be complete.
      // What it answers does not matter here, so the result is dropped.
      socket.shutdownWrite();
      socket.readToClose(60s);
    }
    // A ceiling, not a speed: reading each of the 24,000 bytes must not cost a
    // parse of the 60 KB before it (several seconds of processor time).
    EXPECT_LT(cpuTimeOf(helper.process().pid()) - before, 1500ms);
    EXPECT_EQ(quickPing(helper), 200);
  }
}

TEST_F(HostileClients, OversizedAndBrokenRequestsGetTheirDocumentedOutcome) {
  ServingHelper helper(sandbox_ / "home");
  const int port = helper.port();
  const std::string host = "Host: " + hostFor(port) + "\r\n";
  const std::string token = "X-Tavro-Token: " + helper.token() + "\r\n";
  const std::string big70000 = pingHeadOfSize(port, 70000);
  // A hand-off whose link is followed by a member nested `depth` deep in all.
  const auto nestedHandOff = [](int depth) {
    // The outer object is the first level and the arrays supply the rest: depth 64 is one object
    // around 63 nested arrays.
    return R"({"url":"https://example.com/","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::string extension = "Origin: chrome-extension://x\r\n";
  // Content-Length is counted from the finished body, so NUL and invalid bytes are included and
  // each case fails or passes for its content, not for a wrong length.
  const auto withBody = [&](const std::string& target, const std::string& body, const std::string& extra = "") {
    return "POST " + target + " HTTP/1.1\r\n" + host + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<int> status;  // none: closed without an answer
    nlohmann::json body = nullptr;
  };
  // Literals with a NUL inside need the s suffix, because a plain literal would be cut at that
  // NUL. The megabyte case is 999870 spaces, 65 opening and 65 closing brackets, exactly the
  // 1000000 bytes accepted above, so its refusal comes from the nesting and not from the size.
  const std::vector<Case> cases = {
      {"head of 65535 bytes", {pingHeadOfSize(port, 65535)}, 200},
      {"head of 65536 bytes", {pingHeadOfSize(port, 65536)}, 200},
      {"head of 65537 bytes", {pingHeadOfSize(port, 65537)}, std::nullopt},
      // However the bytes arrive, a head past the window is refused.
      {"head of 70000 bytes in two reads", {big70000.substr(0, 40000), big70000.substr(40000)}, std::nullopt},
      {"body of 1000000 bytes", {withBody("/ping", std::string(1000000, 'x'))}, 200},
      {"body of 1000001 bytes", {withBody("/ping", std::string(1000001, 'x'))}, std::nullopt},
      {"empty request line", {"\r\n" + host + "\r\n"}, std::nullopt},
      {"request line of spaces", {"    \r\n" + host + "\r\n"}, std::nullopt},
      {"one token and NUL", {"GET\0/ping\r\n"s + host + "\r\n"}, std::nullopt},
      {"invalid UTF-8 method", {"\xC3\x28\xFF /ping HTTP/1.1\r\n" + host + "\r\n"}, 200},
      {"invalid UTF-8 path", {"GET /pi\xFFng HTTP/1.1\r\n" + host + token + "\r\n"}, 404,
       {{"error", "not found"}}},
      {"invalid UTF-8 header name", {"GET /ping HTTP/1.1\r\n\xFF\xFE: x\r\n" + host + "\r\n"}, 200},
      {"invalid UTF-8 Host", {"GET /ping HTTP/1.1\r\nHost: " + hostFor(port) + "\xFF\r\n\r\n"}, 403, WRONG_HOST},
      {"invalid UTF-8 token",
       {"GET /jobs HTTP/1.1\r\n" + host + "X-Tavro-Token: " + helper.token() + "\xFF\r\n\r\n"}, 403,
       {{"error", MISMATCH}}},
      {"invalid UTF-8 hand-off link",
       {withBody("/send", "{\"url\":\"https://example.com/\xFF\"}", "Origin: chrome-extension://x\r\n")}, 400,
       {{"error", "That's not a link Quorvel can open."}}},
      {"invalid UTF-8 download body", {withBody("/tavro", "{\"url\":\"\xFF\",\"outDir\":\"/tmp\"}", token)}, 400,
       {{"error", "Paste a link first."}}},
      {"NUL in the method", {"GE\0T /ping HTTP/1.1\r\n"s + host + "\r\n"}, 200},
      {"NUL in the path", {"GET /ping\0 HTTP/1.1\r\n"s + host + token + "\r\n"}, 404, {{"error", "not found"}}},
      {"NUL in the Host", {"GET /ping HTTP/1.1\r\nHost: " + hostFor(port) + "\0\r\n\r\n"s}, 403, WRONG_HOST},
      {"NUL in the token name",
       {"GET /jobs HTTP/1.1\r\n" + host + "X-Tavro-Token\0: "s + helper.token() + "\r\n\r\n"}, 403,
       {{"error", MISMATCH}}},
      {"NUL in the hand-off body",
       {withBody("/send", "{\"url\":\"https://example.com/\0\"}"s, "Origin: chrome-extension://x\r\n")}, 400,
       {{"error", "That's not a link Quorvel can open."}}},
      {"hand-off body nested 64 deep", {withBody("/send", nestedHandOff(64), extension)}, 200,
       {{"ok", true}, {"panelOpen", false}}},
      {"hand-off body nested 65 deep", {withBody("/send", nestedHandOff(65), extension)}, std::nullopt},
      {"refused download whose body nests 65 deep", {withBody("/tavro", nestedHandOff(65))}, std::nullopt},
      {"megabyte body nested 65 deep at its end",
       {withBody("/send", std::string(1000000 - 2 * 65, ' ') + std::string(65, '[') + std::string(65, ']'), extension)},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own connection, so one that is closed without an answer cannot affect the
    // next.
    const auto answer = outcome(exchange(port, c.pieces));
    if (!c.status) {
      // The message is only evaluated when the check fails, and then there is an answer to read
      // the head from.
      EXPECT_FALSE(answer) << answer->head;
      continue;
    }
    // Fatal, because the checks after it dereference the answer.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, *c.status);
    // A payload that is not JSON parses to a discarded value, so even the cases without an
    // expected body must be answered in JSON.
    EXPECT_FALSE(answer->body.is_discarded()) << answer->payload;
    if (!c.body.is_null()) {
      EXPECT_EQ(answer->body, c.body);
    }
  }
  EXPECT_TRUE(helper.running());
  EXPECT_EQ(quickPing(helper), 200);
}

TEST_F(HostileClients, BodyThatNeverCompletesKeepsTheConnectionUntilThePeerEnds) {
  ServingHelper helper(sandbox_ / "home");
  LoopbackSocket socket(helper.port());
  // Announces 100 body bytes and sends 50, which leaves the request open with a complete head.
  socket.write("POST /ping HTTP/1.1\r\nHost: " + hostFor(helper.port()) + "\r\nContent-Length: 100\r\n\r\n" +
               std::string(50, 'x'));
  // Still open and unanswered: readToClose gives up without a close.
  EXPECT_THROW(socket.readToClose(300ms), std::runtime_error);
  EXPECT_EQ(quickPing(helper), 200);
  // Half-closes: the helper learns that no more is coming but could still write. It must close
  // without answering the unfinished request.
  socket.shutdownWrite();
  EXPECT_EQ(socket.readToClose(), "");
  EXPECT_TRUE(helper.running());
}

TEST_F(HostileClients, RefusesStrangersAndNeverShowsTheToken) {
  ServingHelper helper(sandbox_ / "home");
  const int port = helper.port();
  const std::string good = hostFor(port);
  const std::string& token = helper.token();
  std::string upperToken = token;
  std::transform(upperToken.begin(), upperToken.end(), upperToken.begin(), [](unsigned char c) { return std::toupper(c); });
  // Swaps the first character for one that is sure to differ: a 0 becomes 1, anything else becomes
  // 0.
  const std::string wrongAtStart = (token[0] == '0' ? "1" : "0") + token.substr(1);
  // Keeps the first 63 characters right, so a comparison that stops early or checks only a prefix
  // would let it through.
  const std::string wrongAtEnd = token.substr(0, 63) + (token[63] == '0' ? "1" : "0");
  const std::string link = R"({"url":"https://example.com/clip.mp4"})";
  // A complete download request, so only the token stands between it and a job, and one let
  // through by mistake would show up in the jobs list below.
  const std::string job = R"({"url":"https://example.com/clip.mp4","outDir":")" + (sandbox_ / "out").string() + "\"}";

  struct Case {
    const char* name;
    Call request;
    int status;
    nlohmann::json body;
  };
  // The two cases with a pair of Host headers show that the last one counts: right then wrong is
  // refused, wrong then right is served. Most refused cases differ from an acceptable request in
  // one point, so the status shows which check stopped them. A null body leaves the content
  // unchecked.
  const std::vector<Case> cases = {
      {"another port", {"GET", "/ping", {{"Host", "127.0.0.1:" + std::to_string(port + 1)}}, ""}, 403, WRONG_HOST},
      {"IPv6 loopback", {"GET", "/ping", {{"Host", "[::1]:" + std::to_string(port)}}, ""}, 403, WRONG_HOST},
      {"rebinding name", {"GET", "/jobs", {{"Host", "evil.example:" + std::to_string(port)}, {"X-Tavro-Token", token}}, ""},
       403, WRONG_HOST},
      {"no Host", {"GET", "/ping", {}, ""}, 403, WRONG_HOST},
      {"right Host then a wrong one", {"GET", "/ping", {{"Host", good}, {"Host", "evil.example"}}, ""}, 403, WRONG_HOST},
      {"wrong Host then the right one", {"GET", "/ping", {{"Host", "evil.example"}, {"Host", good}}, ""}, 200, nullptr},
      {"OPTIONS with the token", {"OPTIONS", "/jobs", {{"Host", good}, {"X-Tavro-Token", token}}, ""}, 403, NO},
      {"OPTIONS preflight of a hand-off",
       {"OPTIONS", "/send", {{"Host", good}, {"Origin", "chrome-extension://x"}, {"Access-Control-Request-Method", "POST"}}, ""},
       403, NO},
      {"look-alike origin", {"POST", "/send", {{"Host", good}, {"Origin", "https://chrome-extension.evil"}}, link}, 403, NO},
      {"web origin", {"POST", "/send", {{"Host", good}, {"Origin", "http://x"}}, link}, 403, NO},
      {"origin of a page inside the name", {"POST", "/send", {{"Host", good}, {"Origin", "http://chrome-extension://x"}}, link},
       403, NO},
      {"token wrong at the start", {"GET", "/jobs", {{"Host", good}, {"X-Tavro-Token", wrongAtStart}}, ""}, 403,
       {{"error", MISMATCH}}},
      {"token wrong at the end", {"POST", "/tavro", {{"Host", good}, {"X-Tavro-Token", wrongAtEnd}}, job}, 403,
       {{"error", MISMATCH}}},
      {"token in capitals", {"POST", "/tavro", {{"Host", good}, {"X-Tavro-Token", upperToken}}, job}, 403,
       {{"error", MISMATCH}}},
      {"token in the query", {"GET", "/jobs?token=" + token + "&x-tavro-token=" + token, {{"Host", good}}, ""}, 403,
       {{"error", MISMATCH}}},
      {"token under a name with a space", {"GET", "/jobs", {{"Host", good}, {"X-Tavro-Token ", token}}, ""}, 403,
       {{"error", MISMATCH}}},
      {"token with the right Host", {"GET", "/jobs", {{"Host", good}, {"X-Tavro-Token", token}}, ""}, 200, nullptr},
  };
  std::vector<Answer> answers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = helper.send(c.request);
    EXPECT_EQ(answer.status, c.status);
    if (!c.body.is_null()) {
      EXPECT_EQ(answer.body, c.body);
    }
    // Kept so that the search for the token below covers accepted and refused answers alike.
    answers.push_back(answer);
  }
  // Nothing refused left a trace: no job, no waiting link.
  const Answer jobs = helper.send(helper.call("GET", "/jobs"));
  // The refused download requests carried a usable job, so an empty list proves that they were
  // stopped before one was made.
  EXPECT_EQ(jobs.body, nlohmann::json::array());
  const Answer inbox = helper.send(helper.call("GET", "/inbox"));
  // The refused hand-offs carried a usable link, which would be waiting here had one been taken.
  EXPECT_EQ(inbox.body, nlohmann::json::object());
  answers.push_back(jobs);
  answers.push_back(inbox);

  for (const Answer& answer : answers) {
    // Header names ignore case, hence the lowered copy. Without any such header a browser does not
    // let a page from another origin read the answer.
    EXPECT_EQ(lower(answer.head).find("access-control"), std::string::npos) << answer.head;
    // Includes the answers to requests that sent the token themselves, so echoing a request back
    // would fail here.
    EXPECT_EQ(answer.payload.find(token), std::string::npos) << answer.payload;
  }
  // The cases above sent the token in a header and in a query string, so logging either one would
  // be caught.
  for (const auto& line : helper.process().lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << "the token reached the log";
  }
  EXPECT_TRUE(helper.running());
}

}  // namespace
}  // namespace tavro::test
