/*
 * Fits a remembered window to the present screens and converts it to and from a small text form.
 * What parseWindowPlacement returns, including nothing, can go straight to placeWindow as the kept
 * placement. placeWindow picks a screen first, then limits the size to it and lastly the position,
 * as each step needs the one before. The functions work on their arguments alone and share no
 * state.
 */
#include "window_placement.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace kestrane {
namespace {

// A window counts as shown on a screen when this much of its top-left corner region (where the
// title bar sits) lies on it.
constexpr int kVisibleMargin = 48;

// Intersects the window's top strip, at most 48 high, with the area. The overlap must be 48 wide,
// or the full width of a narrower window, but one row of height is enough. On an area 1920 wide
// starting at 0, an 800-wide window at x=1872 counts as shown; at x=1900 only 20 columns remain
// and it does not.
bool showsOn(const ScreenRect& window, const ScreenRect& area) {
  const int left = std::max(window.x, area.x);
  const int top = std::max(window.y, area.y);
  const int right = std::min(window.x + window.width, area.x + area.width);
  const int bottom =
      std::min(window.y + std::min(window.height, kVisibleMargin), area.y + area.height);
  return right - left >= std::min(kVisibleMargin, window.width) && bottom > top;
}

// std::clamp is undefined when low exceeds high, so high is raised to low first. The lower bound
// thus wins on a tiny screen: clampInt(500, 320, 300) gives 320.
int clampInt(int value, int low, int high) { return std::clamp(value, low, std::max(low, high)); }

std::optional<int> readInt(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12px", an empty value and one too large for an int all
  // give nothing, while "-5" is accepted for screens left of or above the origin.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is dropped here so that files with CRLF line ends read the same.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

WindowPlacement placeWindow(const std::optional<WindowPlacement>& kept, int defaultWidth,
                            int defaultHeight, std::span<const ScreenRect> workAreas,
                            bool positionAllowed) {
  WindowPlacement placement{defaultWidth, defaultHeight, std::nullopt, false};
  if (kept) {
    placement.width = kept->width;
    placement.height = kept->height;
    placement.maximized = kept->maximized;
    if (positionAllowed) placement.position = kept->position;
  }
  // Without a known screen there is nothing to fit against, so only the minimum size is enforced
  // and the system places the window.
  if (workAreas.empty()) {
    placement.position.reset();
    placement.width = std::max(placement.width, kMinimumWindowWidth);
    placement.height = std::max(placement.height, kMinimumWindowHeight);
    return placement;
  }

  // The screen it opens on: the one its kept corner shows on, else the first.
  const ScreenRect* area = &workAreas.front();
  if (placement.position) {
    ScreenRect window{placement.position->x, placement.position->y, placement.width,
                      placement.height};
    auto on =
        std::ranges::find_if(workAreas, [&](const ScreenRect& a) { return showsOn(window, a); });
    if (on != workAreas.end()) {
      area = &*on;
    } else {
      // The zero sizes are placeholders, overwritten below once the final size is known.
      placement.position = ScreenRect{area->x, area->y, 0, 0};
    }
  }
  // The size is settled before the position, whose upper limits subtract it: on a 1920-wide area
  // at 0, a 1200-wide window kept at x=1000 moves to 720. If the minimum size exceeds the area,
  // the window starts at the area's own corner.
  placement.width = clampInt(placement.width, kMinimumWindowWidth, area->width);
  placement.height = clampInt(placement.height, kMinimumWindowHeight, area->height);
  if (placement.position) {
    // The whole window on its screen: moved in from the right and bottom edges first.
    placement.position->x =
        clampInt(placement.position->x, area->x, area->x + area->width - placement.width);
    placement.position->y =
        clampInt(placement.position->y, area->y, area->y + area->height - placement.height);
    placement.position->width = placement.width;
    placement.position->height = placement.height;
  }
  return placement;
}

std::string formatWindowPlacement(const WindowPlacement& placement) {
  std::string text = "[window]\nwidth=" + std::to_string(placement.width) +
                     "\nheight=" + std::to_string(placement.height) + "\n";
  // Both coordinates are written or neither, matching the parser, which ignores a lone one.
  if (placement.position)
    text += "x=" + std::to_string(placement.position->x) +
            "\ny=" + std::to_string(placement.position->y) + "\n";
  text += std::string("maximized=") + (placement.maximized ? "true" : "false") + "\n";
  return text;
}

std::optional<WindowPlacement> parseWindowPlacement(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  bool inWindow = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may lack its line break; the rest of the text is then consumed, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other heading switches reading off, so equal keys in other sections are not picked up.
      inWindow = line == "[window]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inWindow || equals == std::string_view::npos) continue;
    // A repeated key keeps its last value, and only the first "=" splits the line.
    values[std::string(trim(line.substr(0, equals)))] = std::string(trim(line.substr(equals + 1)));
  }
  auto number = [&](std::string_view key) -> std::optional<int> {
    auto found = values.find(key);
    return found == values.end() ? std::nullopt : readInt(found->second);
  };
  auto width = number("width");
  auto height = number("height");
  // A usable size is required, whereas a bad or missing position or maximized flag only loses that
  // part.
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  WindowPlacement placement{*width, *height, std::nullopt, false};
  auto x = number("x");
  auto y = number("y");
  if (x && y) placement.position = ScreenRect{*x, *y, *width, *height};
  auto maximized = values.find("maximized");
  placement.maximized = maximized != values.end() && maximized->second == "true";
  return placement;
}

}  // namespace kestrane
