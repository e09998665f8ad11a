/*
 * Moves the closure to the heap and queues it on GLib's default main context, whose destroy notify
 * frees it after its one run.
 */
#include "main_thread.h"

#include <glib.h>

#include "callback_guard.h"

namespace kestrane::gtk {

void invokeOnMainThread(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  // Called on the thread that already owns that context, this runs the work before it returns.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guardCallback("main-thread task",
                      [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kestrane::gtk
