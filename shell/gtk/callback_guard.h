#pragma once
// The one guard around every GLib, GTK, WebKit and libsoup callback: an exception never
// crosses C code. It ends that callback with a log line, and `onFailure` (when given) answers
// whatever the callback was serving, such as a page request.
#include <glib.h>

#include <exception>
#include <string>

namespace kestrane::gtk {

template <typename Body, typename OnFailure>
void guardCallback(const char* where, Body&& body, OnFailure&& onFailure) noexcept {
  std::string what;
  try {
    body();
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown error";
  }
  g_warning("%s failed: %s", where, what.c_str());
  try {
    onFailure(what);
  } catch (...) {
    g_warning("%s: its failure could not be answered", where);
  }
}

template <typename Body>
void guardCallback(const char* where, Body&& body) noexcept {
  guardCallback(where, static_cast<Body&&>(body), [](const std::string&) {});
}

}  // namespace kestrane::gtk
