#include "ui_thread.h"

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
  for (auto& task : ready) task();
}

void UiThread::discard() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

}  // namespace kestrane::win
