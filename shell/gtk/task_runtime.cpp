#include "task_runtime.h"

#include <glib.h>
#include <pthread.h>

#include <exception>
#include <thread>

namespace kestrane::gtk {

void spawnTask(std::string name, std::function<void()> task) {
  std::thread([name = std::move(name), task = std::move(task)] {
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    try {
      task();
    } catch (const std::exception& e) {
      g_warning("task %s failed: %s", name.c_str(), e.what());
    } catch (...) {
      g_warning("task %s failed", name.c_str());
    }
  }).detach();
}

}  // namespace kestrane::gtk
