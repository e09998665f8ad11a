#pragma once
// The window's size, maximized state and place, kept between runs as one value under
// HKEY_CURRENT_USER (the same small text the Linux window keeps in a file) and fitted to the
// monitors of this run.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "window_placement.h"

namespace kestrane::win {

// The work areas of the monitors, in screen pixels, the primary one first.
std::vector<ScreenRect> monitorWorkAreas();

class WindowState {
 public:
  // `key`: the registry key under HKEY_CURRENT_USER that holds the value "WindowPlacement".
  explicit WindowState(std::wstring key) : key_(std::move(key)) {}

  // The kept placement, if any is there and readable.
  std::optional<WindowPlacement> read() const;
  std::expected<void, std::string> write(const WindowPlacement& placement) const;

  // The placement for this start: the kept one fitted to `workAreas`, else the default size.
  WindowPlacement place(int defaultWidth, int defaultHeight,
                        const std::vector<ScreenRect>& workAreas) const;

  // Follows the window's moves, sizes and maximizing (call from its window procedure); the
  // state to keep is the size it has when not maximized.
  void follow(HWND window, UINT message);
  const WindowPlacement& current() const { return current_; }
  void start(const WindowPlacement& placement) { current_ = placement; }

 private:
  std::wstring key_;
  WindowPlacement current_;
};

}  // namespace kestrane::win
