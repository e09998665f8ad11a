#pragma once
// The shell's task runtime, one contract on every platform: each task runs on a worker thread of
// its own, never on the UI thread, and keeps nothing once it has ended; whatever a task throws is
// caught and logged; stopping refuses new tasks, asks the running ones to stop (through
// stopToken) and waits for them up to a grace period.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace kestrane {

class TaskRuntime {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds kStopGrace{5000};

  // `log` receives a line for each task that throws and for tasks still running at a stop's end;
  // it may be called from any thread.
  explicit TaskRuntime(Log log = {});
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime() { stop(kStopGrace); }

  // Starts `task` on a worker thread and returns at once; false once the runtime is stopping.
  // Tasks do not wait for one another.
  bool spawn(std::string name, std::function<void()> task);
  // Requested when the runtime stops; tasks pass it on to what can be cancelled.
  std::stop_token stopToken() const { return state_->stop.get_token(); }
  // Requests a stop, then waits up to `grace` for the running tasks. False when some still run
  // (they keep what they share with the runtime, and end on their own).
  bool stop(std::chrono::milliseconds grace = kStopGrace);
  // The tasks started and not yet ended.
  int running() const;

 private:
  // Shared with the workers, so that a task outliving the runtime still finds it.
  struct State {
    Log log;
    std::stop_source stop;
    mutable std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestrane
