// The web side of the jobs tests: a local server that hands out files from a
// folder, the same files held halfway until the test opens a gate, web pages,
// and whatever routes a test adds before start().
#pragma once

#include <filesystem>
#include <string>

#include <httplib.h>

#include "jobs/gates.h"
#include "support/local_server.h"

namespace tavro::test {

class FixtureWeb {
 public:
  // Routes, all GET (and HEAD through them):
  //   /files/NAME  the file `folder`/NAME, typed by its extension (a zip as an attachment)
  //   /typed/NAME  the same bytes as video/mp4, for links without an extension
  //   /held/NAME   the first half of `folder`/NAME, then the rest once gate NAME opens
  //   /pages/ANY   a small text/html page
  explicit FixtureWeb(std::filesystem::path folder);
  // Opens every gate first, so no handler is left waiting when the server stops.
  ~FixtureWeb();
  FixtureWeb(const FixtureWeb&) = delete;
  FixtureWeb& operator=(const FixtureWeb&) = delete;

  httplib::Server& server() { return local_.server(); }
  void start() { local_.start(); }
  int port() const { return local_.port(); }
  std::string url(const std::string& path) const { return local_.url(path); }
  Gates& gates() { return gates_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  Gates gates_;  // declared before the server so it outlives the server's handlers
  LocalServer local_;
};

}  // namespace tavro::test
