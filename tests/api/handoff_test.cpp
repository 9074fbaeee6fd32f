/*
 * Checks how a link sent to /send by a browser extension reaches the panel that polls /inbox. The
 * inbox holds a single link, and a poll both takes it and marks the panel as seen, so the order of
 * sends and polls matters in every test. /send is judged by its Origin header and /inbox by the
 * token. `advanceClock` moves time on, so ages are tested without waiting.
 */
#include <gtest/gtest.h>

#include "base/config.h"
#include "jobs/job.h"
#include "serving.h"

namespace tavro::test {
namespace {

const std::string EXTENSION = "chrome-extension://abcdefghijklmnop";
const nlohmann::json NOT_A_LINK = {{"error", "That's not a link Quorvel can open."}};
const nlohmann::json NO = {{"error", "no"}};

class Handoff : public Serving {
 protected:
  // Sends no token, since the origin is what /send goes by. An empty `origin` leaves the header
  // out entirely instead of sending it blank.
  Answer send(const std::string& body, const std::string& origin = EXTENSION,
              const std::string& method = "POST") {
    Call request{method, "/send", {{"Host", hostFor(port())}}, body};
    if (!origin.empty()) request.headers.emplace_back("Origin", origin);
    return call(request);
  }
  Answer sendLink(const std::string& link) { return send(nlohmann::json({{"url", link}}).dump()); }
  // Has effects beyond its answer: it empties the inbox and renews the time the panel was last
  // seen.
  nlohmann::json poll() { return call("GET", "/inbox").body; }
};

TEST_F(Handoff, PanelCountsAsOpenForFiveSecondsAfterAPoll) {
  const Answer beforeAnyPoll = sendLink("https://example.com/a");
  EXPECT_EQ(beforeAnyPoll.status, 200);
  EXPECT_EQ(beforeAnyPoll.body, nlohmann::json({{"ok", true}, {"panelOpen", false}}));

  // The inbox is empty here; this poll only makes the panel count as seen.
  poll();
  advanceClock(std::chrono::seconds(2));
  EXPECT_EQ(sendLink("https://example.com/b").body["panelOpen"], true);
  EXPECT_EQ(poll(), nlohmann::json({{"url", "https://example.com/b"}}));

  // The poll just above renewed the panel's time, so the five seconds run from there and not from
  // the first poll. Once they have passed the panel no longer counts as open.
  advanceClock(std::chrono::seconds(5));
  EXPECT_EQ(sendLink("https://example.com/c").body["panelOpen"], false);
}

TEST_F(Handoff, OnlyTheLatestLinkIsDeliveredAndOnlyOnce) {
  sendLink("https://example.com/first");
  sendLink("https://example.com/second");
  EXPECT_EQ(poll(), nlohmann::json({{"url", "https://example.com/second"}}));
  EXPECT_EQ(poll(), nlohmann::json::object());
}

TEST_F(Handoff, LinkOlderThan600SecondsIsDropped) {
  sendLink("https://example.com/old");
  // 601 and 599 seconds lie on either side of the limit. The second poll shows that the old link
  // is gone for good, not just held back once.
  advanceClock(std::chrono::seconds(601));
  EXPECT_EQ(poll(), nlohmann::json::object());
  EXPECT_EQ(poll(), nlohmann::json::object());

  sendLink("https://example.com/fresh");
  advanceClock(std::chrono::seconds(599));
  EXPECT_EQ(poll(), nlohmann::json({{"url", "https://example.com/fresh"}}));
}

TEST_F(Handoff, SchemeIsComparedWithoutCaseAndLinkStoredAsSent) {
  EXPECT_EQ(sendLink("HTTPS://Example.com/Clip").status, 200);
  EXPECT_EQ(poll(), nlohmann::json({{"url", "HTTPS://Example.com/Clip"}}));
}

TEST_F(Handoff, TabAddressesWithCharactersBrowsersLeaveRawAreStoredAsSent) {
  // A strict URL parser would refuse several of these characters, such as the bar, the braces and
  // the space. The poll in each round empties the inbox, so a link left from the round before
  // can't pass for this one.
  for (const std::string link : {"https://example.com/a|b/clip[1].mp4", "https://example.com/watch?v=1|2&t=[3]",
                                 "https://example.com/s?q={a}^b", "HTTPS://example.com/p?x=%7C|{y}#frag",
                                 "https://example.com/clip one.mp4"}) {
    const Answer answer = sendLink(link);
    EXPECT_EQ(answer.status, 200) << link << " " << answer.payload;
    EXPECT_EQ(poll(), nlohmann::json({{"url", link}})) << link;
  }
}

TEST_F(Handoff, RefusesWhatIsNotAWebLink) {
  // The prefix is 20 characters long, so 8172 more make a link of 8192, which is refused. The last
  // check adds 8171 to reach 8191, the longest link accepted.
  const std::string prefix = "https://example.com/";
  const std::vector<std::string> bodies = {
      nlohmann::json({{"url", prefix + std::string(8192 - prefix.size(), 'a')}}).dump(),
      nlohmann::json({{"url", "file:///etc/passwd"}}).dump(),
      nlohmann::json({{"url", "word"}}).dump(),
      nlohmann::json({{"url", 5}}).dump(),
      R"({"link":"https://example.com"})",
      "not json",
      "[]",
  };
  for (const auto& body : bodies) {
    const Answer answer = send(body);
    EXPECT_EQ(answer.status, 400) << body.substr(0, 60);
    EXPECT_EQ(answer.body, NOT_A_LINK) << body.substr(0, 60);
  }
  EXPECT_EQ(sendLink(prefix + std::string(8191 - prefix.size(), 'a')).status, 200);
}

TEST_F(Handoff, RefusesOtherMethodsAndOrigins) {
  const std::string body = nlohmann::json({{"url", "https://example.com/x"}}).dump();
  // Each request differs from a good one in a single point: the method, no origin, a web page's
  // origin, and the extension scheme in capitals. Unlike the scheme of a link, the origin's scheme
  // is compared with case.
  for (const Answer& answer : {send(body, EXTENSION, "GET"), send(body, ""),
                               send(body, "https://example.com"), send(body, "Chrome-Extension://x")}) {
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, NO);
  }
  EXPECT_EQ(poll(), nlohmann::json::object());
}

TEST_F(Handoff, InboxWithoutTokenIsRefusedAndLeavesPanelUnseen) {
  sendLink("https://example.com/x");
  EXPECT_EQ(call("GET", "/inbox", "", "").status, 403);
  EXPECT_EQ(call("GET", "/inbox", "", WRONG_AT_END).status, 403);
  // The earliest time point stands for a panel never seen, so a refused poll must leave it
  // untouched.
  EXPECT_EQ(locked([] { return LAST_PANEL; }), HandoffClock::time_point::min());
  EXPECT_EQ(sendLink("https://example.com/y").body["panelOpen"], false);
}

}  // namespace
}  // namespace tavro::test
