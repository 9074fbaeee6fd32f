// The built helper started for one test: its own home, port and tools folder,
// a fixture web server for the links, and calls made with the token it wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "jobs/fixture_web.h"
#include "support/helper_process.h"
#include "support/loopback_client.h"
#include "support/sandbox.h"

namespace tavro::test {

class HelperRun : public ::testing::Test {
 protected:
  // Prepares home, tools (the system's ffmpeg and ffprobe) and a 2 s clip
  // served as /files/clip.mp4; nothing runs yet.
  HelperRun();

  // Starts the web server (the first time) and the helper, waits until it
  // listens and reads its token. Starts the helper again once it has ended.
  void startHelper();

  Answer call(const std::string& method, const std::string& target, const std::string& body = "");
  // Posts "/tavro" and returns the new job's id (the answer must be 200).
  std::string startJob(const nlohmann::json& body);
  nlohmann::json job(const std::string& id);
  // Polls "/job" until `ready` holds or the deadline passes; returns the last answer.
  nlohmann::json waitForJob(const std::string& id, const std::function<bool(const nlohmann::json&)>& ready,
                            std::chrono::milliseconds deadline = std::chrono::seconds(20));
  // Waits for "done", "error" or "cancelled".
  nlohmann::json finished(const std::string& id);
  // The log line whose message is exactly `message`, waiting a little for it.
  std::optional<std::string> logged(const std::string& message,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Whether any log line so far contains `text`.
  bool anyLogContains(const std::string& text);

  std::filesystem::path tools() const { return box / "tools"; }
  std::filesystem::path supportDir() const { return box / "home/Library/Application Support/Orvane/TAVRO"; }
  std::filesystem::path out(const std::string& name = "out") const { return box / name; }
  std::filesystem::path webFile(const std::string& name) const { return web.folder() / name; }

  // The user the helper runs as, when not the test's own.
  std::optional<uid_t> user;
  Sandbox box;
  FixtureWeb web{box / "web"};
  std::unique_ptr<HelperProcess> helper;
  int port = freePort();
  std::string token;
};

// Whether the job JSON has reached a final status.
bool isFinal(const nlohmann::json& job);

// 160x120 test picture and tone of `seconds`, H.264 and AAC in MP4.
void makeClip(const std::filesystem::path& file, double seconds);

}  // namespace tavro::test
