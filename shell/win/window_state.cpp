/*
 * Keeps a window's placement in a registry value as text and restores it against the monitors
 * present. place() feeds what read() finds, or nothing, to placeWindow(). follow() only updates
 * current_ in memory, and write() stores just the placement it is given. place() leaves current_
 * alone, so start() has to seed it, or a window that stays maximized would report no normal size.
 */
#include "window_state.h"

#include <memory>
#include <type_traits>

#include "win_handles.h"
#include "win_text.h"

namespace kestrane::win {
namespace {

constexpr const wchar_t* kValueName = L"WindowPlacement";

BOOL CALLBACK addWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // TRUE keeps the enumeration going, so one unreadable monitor doesn't hide the rest.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  auto& areas = *reinterpret_cast<std::vector<ScreenRect>*>(data);
  const RECT& r = info.rcWork;
  ScreenRect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
  if (area.width <= 0 || area.height <= 0) return TRUE;
  if (info.dwFlags & MONITORINFOF_PRIMARY)
    areas.insert(areas.begin(), area);
  else
    areas.push_back(area);
  return TRUE;
}

}  // namespace

std::vector<ScreenRect> monitorWorkAreas() {
  std::vector<ScreenRect> areas;
  EnumDisplayMonitors(nullptr, nullptr, addWorkArea, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

std::optional<WindowPlacement> WindowState::read() const {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS)
    return std::nullopt;
  RegKey key(raw);
  wchar_t text[512] = {};
  // Holds back one wchar_t for the terminator set below: at most 1022 bytes are read, so the index
  // reaches 511 at most. A longer value fails the query and counts as none kept.
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(text),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  text[size / sizeof(wchar_t)] = L'\0';
  return parseWindowPlacement(utf8FromWide(text));
}

std::expected<void, std::string> WindowState::write(const WindowPlacement& placement) const {
  HKEY raw = nullptr;
  if (LSTATUS s = RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &raw, nullptr);
      s != ERROR_SUCCESS)
    return std::unexpected("failed to keep the window state: error " + std::to_string(s));
  RegKey key(raw);
  const std::wstring text = wideFromUtf8(formatWindowPlacement(placement));
  // REG_SZ sizes are in bytes and include the terminator: 10 characters are stored as 22 bytes.
  if (LSTATUS s = RegSetValueExW(key.get(), kValueName, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      s != ERROR_SUCCESS)
    return std::unexpected("failed to keep the window state: error " + std::to_string(s));
  return {};
}

WindowPlacement WindowState::place(int defaultWidth, int defaultHeight,
                                   const std::vector<ScreenRect>& workAreas) const {
  // Windows places windows anywhere on its virtual screen.
  return placeWindow(read(), defaultWidth, defaultHeight, workAreas, true);
}

void WindowState::follow(HWND window, UINT message) {
  if (message != WM_SIZE && message != WM_MOVE) return;
  // A minimized window has no useful rectangle; returning here also keeps the earlier maximized
  // flag.
  if (IsIconic(window)) return;
  current_.maximized = IsZoomed(window) != FALSE;
  // Leaves width, height and position at their last normal values, so un-maximizing in a later run
  // can return to them.
  if (current_.maximized) return;
  RECT r{};
  if (!GetWindowRect(window, &r)) return;
  current_.width = r.right - r.left;
  current_.height = r.bottom - r.top;
  current_.position = ScreenRect{r.left, r.top, current_.width, current_.height};
}

}  // namespace kestrane::win
