#pragma once
// Where the window opens: the size and state kept from the last run, fitted to the screens of
// this one. Each platform stores the kept values its own way and supplies its work areas.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrane {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowPlacement {
  int width = 0;  // the window's outer size in logical pixels
  int height = 0;
  std::optional<ScreenRect> position;  // only x and y are read; kept where the platform allows it
  bool maximized = false;
};

// The smallest window that still shows the page's narrow layout and the menu bar.
inline constexpr int kMinimumWindowWidth = 320;
inline constexpr int kMinimumWindowHeight = 240;

// The placement for this start: the default size when nothing was kept; otherwise the kept size,
// no larger than the work area it opens on and never off every screen. A kept position whose
// window would show on no screen (a monitor removed since) moves onto the first work area, which
// the platform gives as its primary one. Positions are dropped where `positionAllowed` is false.
WindowPlacement placeWindow(const std::optional<WindowPlacement>& kept, int defaultWidth,
                            int defaultHeight, std::span<const ScreenRect> workAreas,
                            bool positionAllowed);

// The kept values as a small key file ("[window]" with width, height, x, y, maximized), and
// back; unreadable or missing values give nothing, never a guess.
std::string formatWindowPlacement(const WindowPlacement& placement);
std::optional<WindowPlacement> parseWindowPlacement(std::string_view text);

}  // namespace kestrane
