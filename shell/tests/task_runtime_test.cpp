// The task runtime's contract, the same on every platform (this file runs natively and, in the
// Windows build, under Wine).
#include "task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;

// Generous for a busy machine: the tests never wait for it unless something is wrong.
constexpr auto kDeadline = 30s;

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  TaskRuntime::Log log() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(TaskRuntime, TasksRunOffTheCallersThreadAndWhatTheyThrowIsLogged) {
  Lines log;
  TaskRuntime tasks(log.log());
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(tasks.spawn("plain", [&] { ran.set_value(std::this_thread::get_id()); }));
  auto where = ran.get_future();
  ASSERT_EQ(where.wait_for(kDeadline), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());

  ASSERT_TRUE(tasks.spawn("throws-std", [] { throw std::runtime_error("disk full"); }));
  ASSERT_TRUE(tasks.spawn("throws-other", [] { throw 42; }));
  // Every task ends (the count goes back to nothing: finished threads are not kept), whatever
  // it threw.
  EXPECT_TRUE(tasks.stop(kDeadline));
  EXPECT_EQ(tasks.running(), 0);
  auto lines = log.taken();
  ASSERT_EQ(lines.size(), 2u);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0], "task throws-other failed: an exception that is not a std::exception");
  EXPECT_EQ(lines[1], "task throws-std failed: disk full");
}

TEST(TaskRuntime, StoppingAsksTasksToStopWaitsForThemAndRefusesNewOnes) {
  TaskRuntime tasks;
  std::atomic<bool> sawStop = false;
  std::promise<void> started;
  ASSERT_TRUE(tasks.spawn("waits", [&, stop = tasks.stopToken()] {
    started.set_value();
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // still finishing when the stop is asked
    sawStop = true;
  }));
  ASSERT_EQ(started.get_future().wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(tasks.running(), 1);
  EXPECT_TRUE(tasks.stop(kDeadline));
  EXPECT_TRUE(sawStop);  // stop returned only once the task had ended
  EXPECT_FALSE(tasks.spawn("late", [] {}));
  EXPECT_EQ(tasks.running(), 0);
}

TEST(TaskRuntime, ATaskThatIgnoresTheStopIsReportedAndOutlivesTheRuntimeSafely) {
  Lines log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended = false;
  {
    TaskRuntime tasks(log.log());
    ASSERT_TRUE(tasks.spawn("stubborn", [released, &ended] {
      released.wait();
      ended = true;
    }));
    EXPECT_FALSE(tasks.stop(50ms));
    EXPECT_EQ(tasks.running(), 1);
    // The destructor waits its own grace; release the task so that the test does not.
    release.set_value();
  }
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ended);
  auto lines = log.taken();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "1 task(s) still running at the stop");
}

}  // namespace
}  // namespace kestrane
