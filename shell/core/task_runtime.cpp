/*
 * Runs each task on a detached thread and tracks the tasks by a count in the shared State instead
 * of joining them. spawn raises the count, the worker lowers it and signals `ended`, and stop
 * waits for zero. Each worker holds its own reference to State.
 */
#include "task_runtime.h"

#include <exception>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace kestrane {

TaskRuntime::TaskRuntime(Log log) : state_(std::make_shared<State>()) {
  state_->log = std::move(log);
}

bool TaskRuntime::spawn(std::string name, std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    // Checked under the mutex that stop() holds while requesting the stop, so a task is either
    // counted before stop() starts waiting or refused.
    if (state_->stop.stop_requested()) return false;
    ++state_->running;
  }
  try {
    std::thread([state = state_, name = std::move(name), task = std::move(task)] {
#ifdef __linux__
      // Thread names are limited to 15 characters.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
      std::string failure;
      try {
        task();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "an exception that is not a std::exception";
      }
      // Logged before the count drops, so once stop() returns true the failure lines have been
      // handed to the log.
      if (!failure.empty() && state->log) state->log("task " + name + " failed: " + failure);
      std::lock_guard lock(state->mutex);
      --state->running;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to run it on: the task is not started.
    std::lock_guard lock(state_->mutex);
    // Takes back the count raised above; otherwise stop() would wait out its grace for a task that
    // never ran.
    --state_->running;
    state_->ended.notify_all();
    return false;
  }
  return true;
}

bool TaskRuntime::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(state_->mutex);
  state_->stop.request_stop();
  if (state_->ended.wait_for(lock, grace, [this] { return state_->running == 0; })) return true;
  if (state_->log)
    state_->log(std::to_string(state_->running) + " task(s) still running at the stop");
  return false;
}

int TaskRuntime::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace kestrane
