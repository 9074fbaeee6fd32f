/*
 * Posts bodies to /tavro over HTTP and checks which of them become jobs, which options take effect
 * and what is answered. The job is then looked up in JOBS by the id in the answer, so the
 * registered job and the JSON shown to the client are both compared. JOBS is shared with the
 * running server, so the tests reach it inside `locked`.
 */
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "serving.h"

namespace tavro::test {
namespace {

using DownloadEndpoint = Serving;

// A link that cannot reach anything, so a real job fails fast and offline.
const std::string LINK = "http://127.0.0.1:9/clip.mp4";

TEST_F(DownloadEndpoint, RefusesBodiesWithoutUsableLinkOrFolder) {
  const std::string out = sandbox().path().string();
  // The rows cover a body that is no JSON object, a url that is missing, empty or not text, and an
  // outDir that is missing, relative or not text. A bad folder gets the same message as a bad
  // link.
  const std::vector<std::string> bodies = {
      "",
      "not json",
      "[]",
      R"("text")",
      R"({"outDir":")" + out + R"("})",
      R"({"url":"","outDir":")" + out + R"("})",
      R"({"url":5,"outDir":")" + out + R"("})",
      R"({"url":")" + LINK + R"("})",
      R"({"url":")" + LINK + R"(","outDir":"relative/folder"})",
      R"({"url":")" + LINK + R"(","outDir":7})",
  };
  for (const auto& body : bodies) {
    const Answer answer = call("POST", "/tavro", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, nlohmann::json({{"error", "Paste a link first."}})) << body;
  }
  // A refusal has to come before registration: ten refused bodies leave no job behind.
  EXPECT_TRUE(locked([] { return JOBS.empty(); }));
}

TEST_F(DownloadEndpoint, OptionsAreAppliedOnlyWithinTheirRules) {
  // The defaults describe a job with no option applied. A row that gives only a name and options
  // therefore expects the option to be ignored while the request is still accepted.
  struct Case {
    const char* name;
    nlohmann::json options;
    std::string mode = "av";
    std::optional<double> start, end;
    std::optional<int> maxHeight;
    bool dropWhole = false;
  };
  // The rows sit on both sides of each limit. A start of 0.001 is ignored and 0.002 kept. An end
  // 0.03 after its start is dropped while the start stays, and one 0.05 after is kept. Heights
  // stop at 8640, and fractions are cut, not rounded: 1080.7 gives 1080, and 99.9 is ignored,
  // where rounding would have made it 100.
  const std::vector<Case> cases = {
      {"nothing", nlohmann::json::object()},
      {"mode video", {{"mode", "video"}}, "video"},
      {"mode audio", {{"mode", "audio"}}, "audio"},
      {"mode in capitals", {{"mode", "VIDEO"}}},
      {"mode as number", {{"mode", 1}}},
      {"start at the limit", {{"start", 0.001}}},
      {"start just above", {{"start", 0.002}}, "av", 0.002},
      {"start as text", {{"start", "5"}}},
      {"end alone", {{"end", 5}}, "av", std::nullopt, 5.0},
      {"end at 0.04 alone", {{"end", 0.04}}},
      {"end too close to start", {{"start", 10}, {"end", 10.03}}, "av", 10.0},
      {"end after start", {{"start", 10}, {"end", 10.05}}, "av", 10.0, 10.05},
      {"end with unapplied start", {{"start", 0.0005}, {"end", 0.5}}, "av", std::nullopt, 0.5},
      {"height 99", {{"maxHeight", 99}}},
      {"height 8641", {{"maxHeight", 8641}}},
      {"height 8640", {{"maxHeight", 8640}}, "av", std::nullopt, std::nullopt, 8640},
      {"height with fraction", {{"maxHeight", 1080.7}}, "av", std::nullopt, std::nullopt, 1080},
      {"height 99.9", {{"maxHeight", 99.9}}},
      {"height as text", {{"maxHeight", "720"}}},
      {"dropWhole true", {{"dropWhole", true}}, "av", std::nullopt, std::nullopt, std::nullopt, true},
      {"dropWhole false", {{"dropWhole", false}}},
      {"dropWhole as 1", {{"dropWhole", 1}}},
  };
  for (const auto& c : cases) {
    nlohmann::json body = c.options;
    body["url"] = LINK;
    body["outDir"] = (sandbox() / "out").string();
    // A member the endpoint doesn't know must not turn the request into a refusal.
    body["ignored"] = "anything";
    const Answer answer = call("POST", "/tavro", body.dump());
    ASSERT_EQ(answer.status, 200) << c.name;
    // `at` throws when the answered id was never registered, which fails the test here.
    const JobPtr job = locked([&] { return JOBS.at(answer.body["id"].get<std::string>()); });
    EXPECT_EQ(job->mode, c.mode) << c.name;
    EXPECT_EQ(job->start, c.start) << c.name;
    EXPECT_EQ(job->end, c.end) << c.name;
    EXPECT_EQ(job->maxHeight, c.maxHeight) << c.name;
    EXPECT_EQ(job->dropWhole, c.dropWhole) << c.name;
    EXPECT_EQ(answer.body["mode"], c.mode) << c.name;
    // An option that was not applied is left out of the answer altogether, not sent as null.
    EXPECT_EQ(answer.body.contains("start"), c.start.has_value()) << c.name;
    EXPECT_EQ(answer.body.contains("end"), c.end.has_value()) << c.name;
  }
}

TEST_F(DownloadEndpoint, AcceptedRequestRegistersAndAnswersTheJob) {
  // The slash at the end is there to be removed: the answer below must name the folder without it.
  const std::string out = (sandbox() / "out").string() + "/";
  const Answer answer =
      call("POST", "/tavro", nlohmann::json({{"url", LINK}, {"outDir", out}}).dump());
  ASSERT_EQ(answer.status, 200);
  const std::string id = answer.body["id"];
  EXPECT_EQ(id.size(), 8u);
  EXPECT_EQ(answer.body["url"], LINK);
  EXPECT_EQ(answer.body["outDir"], (sandbox() / "out").string());
  // Only the kinds are checked, since how far the job has got by now is not fixed.
  EXPECT_TRUE(answer.body["status"].is_string());
  EXPECT_TRUE(answer.body["files"].is_array());
  EXPECT_EQ(call("GET", "/jobs").body.size(), 1u);
  EXPECT_EQ(call("GET", "/job?id=" + id).body["url"], LINK);
}

TEST_F(DownloadEndpoint, UrlIsKeptExactlyAsSent) {
  // Spaces at both ends and an escaped %20 would show any trimming, decoding or re-encoding of the
  // link.
  const std::string link = "  " + LINK + "?a=1&b=%20 ";
  const Answer answer = call(
      "POST", "/tavro", nlohmann::json({{"url", link}, {"outDir", sandbox().path().string()}}).dump());
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["url"], link);
}

}  // namespace
}  // namespace tavro::test
