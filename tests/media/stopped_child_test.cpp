// A child that someone stops (SIGSTOP, a debugger, job control) has not ended:
// the runner keeps waiting for it, and a cancel still reaches it.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "media/process.h"
#include "support/process_table.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(StoppedChild, IsStillWaitedForAndCancelled) {
  test::Sandbox box;
  const auto job = std::make_shared<Job>("link", box.path());
  std::promise<pid_t> started;
  auto ended = std::async(std::launch::async, [&] {
    bool told = false;
    return run(job, "/bin/sh", {"-c", "echo $$; while :; do sleep 0.05; done"}, false,
               [&](const std::string& line) {
                 if (!std::exchange(told, true)) started.set_value(std::stoi(line));
               });
  });
  auto pid = started.get_future();
  ASSERT_EQ(pid.wait_for(10s), std::future_status::ready);
  const pid_t child = pid.get();

  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  ASSERT_TRUE(test::waitFor([&] { return test::isStopped(child); }));
  // Nothing tells when the runner has seen the stop; a system that reports it
  // as an end does so at once, well within this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ended.wait_for(0ms), std::future_status::timeout) << "a stopped child was taken for ended";

  ASSERT_TRUE(test::waitFor([&] { return locked([&] { return job->process != nullptr; }); }));
  locked([&] { job->process->cancel(); });
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  if (ended.wait_for(10s) != std::future_status::ready) {
    ::kill(-child, SIGKILL);
    FAIL() << "the cancel did not reach the child once it went on";
  }
  EXPECT_EQ(ended.get().code, SIGTERM);
}

}  // namespace
}  // namespace tavro
