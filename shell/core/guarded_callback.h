#pragma once
// The guard around every callback that C code calls (GLib, GTK, WebKit, libsoup, libcurl): an
// exception never unwinds through C code. It ends that callback, and `onFailure` gets the
// exception's text to fail whatever the callback was serving (a page request, a transfer).
// The GTK layer adds its log line (gtk/callback_guard.h).
#include <exception>
#include <string>

namespace kestrane {

// Runs `body`; false when it threw, after `onFailure(what)` has answered for it. An exception
// from `onFailure` itself is dropped.
template <typename Body, typename OnFailure>
bool guardCallback(Body&& body, OnFailure&& onFailure) noexcept {
  std::string what;
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown error";
  }
  try {
    onFailure(what);
  } catch (...) {
  }
  return false;
}

}  // namespace kestrane
