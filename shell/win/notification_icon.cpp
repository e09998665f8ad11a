/*
 * Puts an icon in the notification area and shows notifications as its balloons, one after
 * another. show() adds the icon if needed and passes the notification to sequence_, which either
 * gives one to show at once or holds it back. The shell's callbacks and a fallback timer arrive
 * through onMessage(), where the end of a balloon leads to balloonEnded() and so to the next one.
 */
#include "notification_icon.h"

#include <algorithm>
#include <iterator>

namespace kestrane::win {

namespace {

constexpr UINT kIconId = 1;

// Cuts the text to the field and ends it with a zero: szTip holds 128 units, so a text of 200
// keeps its first 127.
template <size_t N>
void copyField(WCHAR (&field)[N], const std::u16string& text) {
  size_t n = std::min(text.size(), N - 1);
  std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field,
                 [](char16_t c) { return static_cast<WCHAR>(c); });
  field[n] = 0;
}

}  // namespace

NotificationIcon::NotificationIcon(Settings settings, Activated onActivated)
    : settings_(std::move(settings)), onActivated_(std::move(onActivated)) {
  if (!settings_.notify)
    settings_.notify = [](DWORD message, NOTIFYICONDATAW* data) {
      return Shell_NotifyIconW(message, data);
    };
  // Sent to every top-level window when the taskbar starts again: the icon is added anew.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
}

NotificationIcon::~NotificationIcon() {
  if (!added_) return;
  KillTimer(settings_.window, kBalloonTimer);
  NOTIFYICONDATAW data = iconData();
  settings_.notify(NIM_DELETE, &data);
}

NOTIFYICONDATAW NotificationIcon::iconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = settings_.window;
  data.uID = kIconId;
  return data;
}

std::expected<void, std::string> NotificationIcon::addIcon() {
  if (added_) return {};
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kNotificationIconMessage;
  data.hIcon = settings_.icon ? settings_.icon
                              : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  copyField(data.szTip, utf16Within(settings_.tip, std::size(data.szTip) - 1));
  if (!settings_.notify(NIM_ADD, &data))
    return std::unexpected("notify: the notification area did not take the icon");
  // Version 4: a callback names its event and icon, and a click on a balloon is told apart.
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!settings_.notify(NIM_SETVERSION, &data)) {
    // Taken out again while added_ is still false, so that no half-prepared icon stays and the
    // next show() starts from the beginning.
    settings_.notify(NIM_DELETE, &data);
    return std::unexpected("notify: the notification area is too old for balloons");
  }
  added_ = true;
  return {};
}

std::expected<void, std::string> NotificationIcon::showBalloon(const TopicNotification& note) {
  BalloonText text = balloonText(note);
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_INFO;
  copyField(data.szInfoTitle, text.title);
  copyField(data.szInfo, text.body);
  data.dwInfoFlags = NIIF_RESPECT_QUIET_TIME;
  if (settings_.icon) {
    data.dwInfoFlags |= NIIF_USER | NIIF_LARGE_ICON;
    data.hBalloonIcon = settings_.icon;
  } else {
    data.dwInfoFlags |= NIIF_INFO;
  }
  if (!settings_.notify(NIM_MODIFY, &data))
    return std::unexpected("notify: the notification area did not show the notification");
  // A timer set with the same window and id replaces the earlier one, so each balloon gets the
  // full 30 seconds.
  SetTimer(settings_.window, kBalloonTimer, kBalloonLongestMs, nullptr);
  return {};
}

std::expected<void, std::string> NotificationIcon::show(const TopicNotification& notification) {
  if (auto added = addIcon(); !added) return added;
  auto now = sequence_.add(notification);
  if (!now) return {};
  if (auto shown = showBalloon(*now); !shown) {
    sequence_.ended();
    return shown;
  }
  return {};
}

void NotificationIcon::balloonEnded() {
  // Stopped first, because showBalloon() starts it again for the next balloon; with none left it
  // stays off.
  KillTimer(settings_.window, kBalloonTimer);
  // A notification the system refuses is passed over.
  while (auto next = sequence_.ended()) {
    if (showBalloon(*next)) return;
  }
}

bool NotificationIcon::onMessage(UINT message, WPARAM w, LPARAM l) {
  // A failed registration leaves 0, which is also the number of WM_NULL and must not match.
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    if (added_) {
      // The new taskbar does not have the icon, and with added_ still true addIcon() would return
      // without adding it.
      added_ = false;
      addIcon();
    }
    return false;  // other parts of the window may want it too
  }
  if (message == WM_TIMER && w == kBalloonTimer) {
    balloonEnded();
    return true;
  }
  if (message != kNotificationIconMessage) return false;
  // With version 4 the high word of l is the icon's id and the low word is the event.
  if (HIWORD(l) != kIconId) return true;
  switch (LOWORD(l)) {
    case NIN_BALLOONUSERCLICK: {
      // Read before balloonEnded(), which moves the sequence on, so that the topic is that of the
      // clicked balloon and not of the next.
      auto topic = sequence_.shownTopic();
      balloonEnded();
      // A click on a balloon that is no longer on show (in the notification centre) cannot
      // say which it was: it only raises the window.
      onActivated_(topic);
      break;
    }
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      balloonEnded();
      break;
    case NIN_SELECT:
    case NIN_KEYSELECT:
      onActivated_(std::nullopt);
      break;
  }
  return true;
}

}  // namespace kestrane::win
