#pragma once
// The guard of guarded_callback.h with a log line: an exception never crosses C code. It ends
// that callback with a log line, and `onFailure` (when given) answers whatever the callback was
// serving, such as a page request.
#include <glib.h>

#include <string>

#include "guarded_callback.h"

namespace kestrane::gtk {

template <typename Body, typename OnFailure>
void guardCallback(const char* where, Body&& body, OnFailure&& onFailure) noexcept {
  kestrane::guardCallback(static_cast<Body&&>(body), [&](const std::string& what) {
    g_warning("%s failed: %s", where, what.c_str());
    if (!kestrane::guardCallback([&] { onFailure(what); }, [](const std::string&) {}))
      g_warning("%s: its failure could not be answered", where);
  });
}

template <typename Body>
void guardCallback(const char* where, Body&& body) noexcept {
  guardCallback(where, static_cast<Body&&>(body), [](const std::string&) {});
}

}  // namespace kestrane::gtk
