#pragma once
// The shell's asynchronous task runtime: tasks run on worker threads, never on the main thread.
#include <functional>
#include <string>

namespace kestrane::gtk {

// Starts `task` on a worker thread and returns at once. Tasks do not wait for one another;
// an exception that escapes a task is logged.
void spawnTask(std::string name, std::function<void()> task);

}  // namespace kestrane::gtk
