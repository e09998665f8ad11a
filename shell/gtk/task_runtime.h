#pragma once
// The shell's asynchronous task runtime: tasks run on worker threads, never on the main thread.
// Stopping it asks every running task to stop and waits briefly for them to end.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace kestrane::gtk {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime() { stop(std::chrono::seconds(5)); }

  // Starts `task` on a worker thread and returns at once; false once the runtime is stopping.
  // Tasks do not wait for one another; an exception that escapes a task is logged.
  bool spawn(std::string name, std::function<void()> task);
  // Requested when the runtime stops; tasks pass it on to what can be cancelled.
  std::stop_token stopToken() const { return state_->stop.get_token(); }
  // Requests a stop, then waits up to `grace` for the running tasks. False when some still run.
  bool stop(std::chrono::milliseconds grace);

 private:
  // Shared with the workers, so that a task outliving the runtime still finds it.
  struct State {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kestrane::gtk
