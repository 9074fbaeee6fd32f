/*
 * Checks /probe, which looks at a link without making a job of it, and /update, whose outcome
 * depends on the machine the test runs on. Both need POST and the token.
 */
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "serving.h"

namespace tavro::test {
namespace {

using PreviewEndpoints = Serving;

TEST_F(PreviewEndpoints, ProbeRefusesBodiesWithoutLink) {
  for (const std::string body : {"", "nope", "[]", R"({"url":""})", R"({"url":3})", R"({"link":"x"})"}) {
    const Answer answer = call("POST", "/probe", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, nlohmann::json({{"error", "Paste a link first."}})) << body;
  }
}

TEST_F(PreviewEndpoints, ProbeFailureIsAnsweredWithItsMessage) {
  // The body is well formed, so this gets past the check for a link and fails in the probe itself.
  // The wording is left open; it only has to be there.
  const Answer answer = call("POST", "/probe", R"({"url":"plain words"})");
  EXPECT_EQ(answer.status, 400);
  ASSERT_TRUE(answer.body.contains("error"));
  EXPECT_FALSE(answer.body["error"].get<std::string>().empty());
  EXPECT_TRUE(locked([] { return JOBS.empty(); }));
}

TEST_F(PreviewEndpoints, UpdateAndProbeNeedPostAndToken) {
  EXPECT_EQ(call("GET", "/update").body, nlohmann::json({{"error", "not found"}}));
  EXPECT_EQ(call("GET", "/probe").status, 404);
  EXPECT_EQ(call("POST", "/update", "", "").status, 403);
}

TEST_F(PreviewEndpoints, UpdateAnswersFromItsResult) {
  // Success and failure are both accepted, since neither can be forced here. What is fixed is the
  // shape: 200 with `ok` and two texts, or 400 with an error text.
  const Answer answer = call("POST", "/update", "ignored body");
  if (answer.status == 200) {
    EXPECT_EQ(answer.body["ok"], true);
    EXPECT_TRUE(answer.body["ytdlp"].is_string());
    EXPECT_TRUE(answer.body["said"].is_string());
  } else {
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(answer.body["error"].is_string());
  }
}

}  // namespace
}  // namespace tavro::test
