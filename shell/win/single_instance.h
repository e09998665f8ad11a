#pragma once
// One instance per user: a named mutex held by the running instance, whose window takes a
// second start's link through WM_COPYDATA.
#include <windows.h>

#include <chrono>
#include <expected>
#include <string>

namespace kestrane::win {

// The marker of a link in WM_COPYDATA ("KLNK").
inline constexpr ULONG_PTR kLinkCopyData = 0x4B4C4E4B;

// The class name of the main window, which a second start looks for.
std::wstring mainWindowClass(const std::string& identifier);

class SingleInstance {
 public:
  // Holds the mutex of `identifier` for this user's session; `first()` is false when another
  // process holds it.
  explicit SingleInstance(const std::string& identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  bool first() const { return first_; }

 private:
  HANDLE mutex_ = nullptr;
  bool first_ = true;
};

// Hands a link (or, when empty, only the request to come forward) to the running instance's
// window, found by its class. Ok once that window has taken it; an error when no window
// answers within `timeout` or it refuses the link.
std::expected<void, std::string> handOverToRunningInstance(const std::string& identifier,
                                                           const std::string& link,
                                                           std::chrono::milliseconds timeout);

// What the running window received: the link, read from a WM_COPYDATA message.
std::string linkFromCopyData(const COPYDATASTRUCT& data);

}  // namespace kestrane::win
