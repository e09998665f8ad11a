#include "ui_thread.h"

#include <cstdio>
#include <exception>

namespace kestrane::win {

void UiThread::attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  if (!tasks_.empty()) PostMessageW(window_, kRunQueuedTasks, 0, 0);
}

void UiThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (window_) PostMessageW(window_, kRunQueuedTasks, 0, 0);
}

void UiThread::runQueued() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(tasks_);
  }
  // Each task alone: one that throws is logged and the rest still run; nothing unwinds into
  // the window procedure.
  for (auto& task : ready) {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kestrane: a UI task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "kestrane: a UI task failed\n");
    }
  }
}

void UiThread::discard() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

}  // namespace kestrane::win
