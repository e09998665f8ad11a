#pragma once
// Work handed to the UI thread from any thread: run in order by the window's message loop.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace kestrane::win {

inline constexpr UINT kRunQueuedTasks = WM_APP + 1;

class UiThread {
 public:
  // The window whose message loop runs the tasks; tasks posted before it exists wait.
  void attach(HWND window);
  void post(std::function<void()> task);
  // Runs every task queued so far (the window procedure, on kRunQueuedTasks).
  void runQueued();
  // Drops the tasks not run, and every later one: at the end, before COM goes, since a task
  // may hold a COM object.
  void discard();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  HWND window_ = nullptr;
  bool closed_ = false;
};

}  // namespace kestrane::win
