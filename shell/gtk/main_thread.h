#pragma once
// The one road from worker threads back to the main thread.
#include <functional>

namespace kestrane::gtk {

// Runs `work` on the main thread's context; an exception inside it is logged.
void invokeOnMainThread(std::function<void()> work);

}  // namespace kestrane::gtk
