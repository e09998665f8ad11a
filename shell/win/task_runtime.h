#pragma once
// The update tasks' runtime: each task on a thread of its own, all stopped and waited for when
// the application ends.
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrane::win {

class TaskRuntime {
 public:
  ~TaskRuntime() { stop(); }
  void spawn(std::function<void()> task);
  // Asks every task to stop, then waits for them.
  void stop();
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  std::mutex mutex_;
  std::stop_source stop_;
  std::vector<std::jthread> threads_;
};

}  // namespace kestrane::win
