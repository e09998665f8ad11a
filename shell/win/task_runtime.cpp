/*
 * Runs each task on a thread of its own; stop() raises the stop request under the mutex spawn()
 * takes, so no thread is added behind it, then joins without holding the lock.
 */
#include "task_runtime.h"

#include <cstdio>
#include <exception>

namespace kestrane::win {

void TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return;
  threads_.emplace_back([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kestrane: a task failed: %s\n", e.what());
    }
  });
}

void TaskRuntime::stop() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace kestrane::win
