#pragma once
// Desktop notifications about watched topics on Windows: an icon in the notification area,
// added on first use, whose balloons (shown as toasts with the application's name and icon by
// Windows 10 and 11) carry the notifications one at a time. A click on a balloon raises the
// window and names its topic; the icon goes with this object.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "notification_balloon.h"

namespace kestrane::win {

// The icon's callback message to its window, and the timer after which a balloon that never
// said it ended gives way to the next.
inline constexpr UINT kNotificationIconMessage = WM_APP + 2;
inline constexpr UINT_PTR kBalloonTimer = 0x4b42;
inline constexpr UINT kBalloonLongestMs = 30000;

class NotificationIcon {
 public:
  // Shell_NotifyIconW, or a stand-in that a test reads.
  using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;
  // Called on a click on a balloon (its topic) or on the icon itself (no topic).
  using Activated = std::function<void(const std::optional<std::string>& opens)>;

  struct Settings {
    HWND window = nullptr;  // gets kNotificationIconMessage and a timer of its own
    HICON icon = nullptr;   // the application's icon; the system's default when null
    std::string tip;        // the icon's tooltip: the product's name
    ShellNotify notify;     // Shell_NotifyIconW when empty
  };

  NotificationIcon(Settings settings, Activated onActivated);
  ~NotificationIcon();
  NotificationIcon(const NotificationIcon&) = delete;
  NotificationIcon& operator=(const NotificationIcon&) = delete;

  // Shows the notification now, or once the balloon on show has ended.
  std::expected<void, std::string> show(const TopicNotification& notification);

  // The window procedure hands every message here first: true when it was this icon's.
  bool onMessage(UINT message, WPARAM w, LPARAM l);

 private:
  NOTIFYICONDATAW iconData() const;
  std::expected<void, std::string> addIcon();
  std::expected<void, std::string> showBalloon(const TopicNotification& notification);
  void balloonEnded();

  Settings settings_;
  Activated onActivated_;
  BalloonSequence sequence_;
  UINT taskbarCreated_ = 0;
  bool added_ = false;
};

}  // namespace kestrane::win
