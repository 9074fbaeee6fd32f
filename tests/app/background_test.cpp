/*
 * Checks that background tasks start without waiting for each other and survive exceptions, and
 * that a maintenance schedule fires its timers on the main loop but does its work elsewhere. The
 * Schedule fixture runs that loop on a thread of its own, so the test thread is free to wait on
 * counters the updates change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "app/maintenance_schedule.h"
#include "base/background_tasks.h"
#include "support/wait_for.h"

namespace tavro {
namespace {

using test::waitFor;

TEST(BackgroundTasks, EveryTaskRunsAtOnceEvenWhileOthersBlock) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  {
    BackgroundTasks tasks;
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(tasks.submit([&] {
        ++started;
        while (!release) std::this_thread::yield();
      }));
    }
    // Each task spins until release, so the count gets to 50 only when all 50 run at the same
    // time; a limit of 49 threads would leave it at 49.
    EXPECT_TRUE(waitFor([&] { return started == 50; }));
    // Set even when the wait above failed, since EXPECT carries on; otherwise the tasks would spin
    // forever.
    release = true;
  }
  EXPECT_EQ(started, 50);
}

TEST(BackgroundTasks, IdleThreadsAreReusedAndThrowingTasksDoNotStopThem) {
  std::atomic<int> done{0};
  BackgroundTasks tasks;
  for (int round = 0; round < 20; ++round) {
    EXPECT_TRUE(tasks.submit([] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(tasks.submit([&] { ++done; }));
    // Round 0 waits for 1, round 1 for 2, and so on, so a new round starts only after the last
    // one's counting task has run.
    ASSERT_TRUE(waitFor([&] { return done == round + 1; }));
  }
}

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::thread([this] { mainLoop_.run(); });
  }
  void TearDown() override {
    // The work guard is still held here, so run() would not return by itself and the join would
    // hang without this stop.
    mainLoop_.stop();
    loop_.join();
  }
  boost::asio::io_context mainLoop_;
  // Without this guard run() would return at once, as SetUp starts the loop before a test has
  // given it any work.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_ =
      boost::asio::make_work_guard(mainLoop_);
  std::thread loop_;
  BackgroundTasks background_;
};

TEST_F(Schedule, FirstUpdateRunsOnceAfterItsDelayOffTheMainLoop) {
  std::atomic<int> runs{0};
  std::atomic<bool> onMainLoop{false};
  const auto loopThread = loop_.get_id();
  MaintenanceSchedule schedule(mainLoop_, background_,
                               {std::chrono::milliseconds(20), std::chrono::hours(6)}, [&] {
                                 // The flag is written before the count goes up, so a test that
                                 // sees runs == 1 also sees the final flag.
                                 if (std::this_thread::get_id() == loopThread) onMainLoop = true;
                                 ++runs;
                               });
  EXPECT_TRUE(waitFor([&] { return runs == 1; }));
  EXPECT_FALSE(onMainLoop);
}

TEST_F(Schedule, RepeatingUpdateKeepsFiring) {
  std::atomic<int> runs{0};
  MaintenanceSchedule schedule(mainLoop_, background_,
                               {std::chrono::hours(1), std::chrono::milliseconds(20)}, [&] { ++runs; });
  EXPECT_TRUE(waitFor([&] { return runs >= 3; }));
}

TEST_F(Schedule, RepeatingUpdateHeldUpFiresOnceAndThenKeepsItsInterval) {
  constexpr auto every = std::chrono::milliseconds(200);
  // Shared with the updates, which may still run on a background thread when
  // the test ends.
  struct Record {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> firings;
    std::atomic<bool> held{false};
  };
  const auto record = std::make_shared<Record>();
  MaintenanceSchedule schedule(mainLoop_, background_, {std::chrono::hours(1), every}, [record] {
    std::lock_guard guard(record->mutex);
    if (record->held) record->firings.push_back(std::chrono::steady_clock::now());
  });
  // The loop is held up for ten intervals, as by a machine asleep.
  boost::asio::post(mainLoop_, [record, every] {
    // With 200 ms intervals this blocks the loop for 2 seconds; only firings after it are
    // recorded.
    std::this_thread::sleep_for(every * 10);
    record->held = true;
  });
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard guard(record->mutex);
    // Three firings give two gaps to measure; a burst of missed ones would put them far below the
    // 100 ms demanded.
    return record->firings.size() >= 3;
  }));
  std::lock_guard guard(record->mutex);
  // The missed firings do not come in a burst: timers never fire early, so
  // each gap is at least about one interval.
  for (std::size_t i = 1; i < record->firings.size(); ++i)
    EXPECT_GE(record->firings[i] - record->firings[i - 1], every / 2) << i;
}

}  // namespace
}  // namespace tavro
