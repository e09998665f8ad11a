/*
 * Runs each task on its own detached thread and counts those still running. The count, the stop
 * request and the condition variable sit in a shared State that every worker co-owns.
 */
#include "task_runtime.h"

#include <glib.h>
#include <pthread.h>

#include <exception>
#include <thread>

namespace kestrane::gtk {

bool TaskRuntime::spawn(std::string name, std::function<void()> task) {
  {
    // Checking and counting under the lock that stop also takes means a task is either refused or
    // included in stop's wait.
    std::lock_guard lock(state_->mutex);
    if (state_->stop.stop_requested()) return false;
    ++state_->running;
  }
  std::thread([state = state_, name = std::move(name), task = std::move(task)] {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    try {
      task();
    } catch (const std::exception& e) {
      g_warning("task %s failed: %s", name.c_str(), e.what());
    } catch (...) {
      g_warning("task %s failed", name.c_str());
    }
    std::lock_guard lock(state->mutex);
    --state->running;
    state->ended.notify_all();
  }).detach();
  return true;
}

bool TaskRuntime::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(state_->mutex);
  state_->stop.request_stop();
  // Waiting releases the mutex, which lets ending workers lower the count.
  if (state_->ended.wait_for(lock, grace, [this] { return state_->running == 0; })) return true;
  g_warning("%d task(s) still running at exit", state_->running);
  return false;
}

}  // namespace kestrane::gtk
