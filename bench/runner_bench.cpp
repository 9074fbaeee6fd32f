// Times the process runner consuming a child's lines against the same child
// writing to /dev/null. Prints handler_s=, devnull_s= (medians) and peak_mib=.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media/process.h"
#include "platform/peak_memory.h"

// Each round runs seq twice, first through tavro::run with a handler that counts lines, then
// through a bare posix_spawn with the output discarded. The gap between the two medians is
// therefore roughly what it costs to read and deliver the lines. A round with a wrong line count
// ends the program with 1 before any result is printed.
extern char** environ;

namespace {

double seconds(auto&& body) {
  const auto t = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values: index 2 of 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void seqToDevNull(const std::string& count) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("/usr/bin/seq"), const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting here keeps the child's whole run inside the timed interval.
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string count = argc > 1 ? argv[1] : "2000000";
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  std::vector<double> handler, devnull;
  for (int i = 0; i < rounds; ++i) {
    std::atomic<long> lines{0};
    handler.push_back(seconds([&] {
      tavro::run(nullptr, "/usr/bin/seq", {count}, false, [&](const std::string&) { ++lines; });
    }));
    // seq N prints N lines. The comparison is between texts, so the argument has to be a plain
    // decimal: "007" would fail against "7".
    if (std::to_string(lines.load()) != count) {
      std::fprintf(stderr, "lost lines: %ld of %s\n", lines.load(), count.c_str());
      return 1;
    }
    devnull.push_back(seconds([&] { seqToDevNull(count); }));
  }
  std::printf("handler_s=%.4f devnull_s=%.4f peak_mib=%.1f\n", median(handler), median(devnull), tavro::peakResidentMiB());
}
