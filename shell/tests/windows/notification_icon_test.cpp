// The notification area's icon on a real window: what it hands to Shell_NotifyIconW (recorded on
// the way through to the system's own), and what the icon's callbacks do. Wine shows no toast;
// the balloons' texts are read from what the system was given.
#include "notification_icon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "win_text.h"

namespace kestrane::win {
namespace {

struct Call {
  DWORD message;
  UINT flags;
  std::string tip;
  std::string title;
  std::string body;
  DWORD infoFlags;
  UINT callbackMessage;
  UINT version;
  BOOL accepted;
};

class NotificationIconTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, L"STATIC", L"Kestrane", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window_);
  }
  void TearDown() override { DestroyWindow(window_); }

  std::unique_ptr<NotificationIcon> makeIcon() {
    NotificationIcon::Settings settings;
    settings.window = window_;
    settings.tip = "Kestrane";
    settings.notify = [this](DWORD message, NOTIFYICONDATAW* data) {
      BOOL accepted = Shell_NotifyIconW(message, data);
      calls_.push_back({message, data->uFlags, utf8FromWide(data->szTip),
                        utf8FromWide(data->szInfoTitle), utf8FromWide(data->szInfo),
                        data->dwInfoFlags, data->uCallbackMessage, data->uVersion, accepted});
      return accepted;
    };
    return std::make_unique<NotificationIcon>(
        std::move(settings),
        [this](const std::optional<std::string>& topic) { activated_.push_back(topic); });
  }

  // What the shell sends to the icon's window.
  static void callback(NotificationIcon& icon, UINT event) {
    EXPECT_TRUE(icon.onMessage(kNotificationIconMessage, 0, MAKELPARAM(event, 1)));
  }

  HWND window_ = nullptr;
  std::vector<Call> calls_;
  std::vector<std::optional<std::string>> activated_;
};

TEST_F(NotificationIconTest, AddsTheIconOnFirstUseAndShowsTheBalloonsOneAtATime) {
  auto icon = makeIcon();
  EXPECT_TRUE(calls_.empty());  // nothing in the notification area before the first notification

  ASSERT_TRUE(icon->show({"11", "New in Rates", "Fed holds\nand 2 more"}));
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(calls_[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
  EXPECT_EQ(calls_[0].tip, "Kestrane");
  EXPECT_EQ(calls_[0].callbackMessage, kNotificationIconMessage);
  EXPECT_EQ(calls_[1].message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(calls_[1].version, static_cast<UINT>(NOTIFYICON_VERSION_4));
  EXPECT_EQ(calls_[2].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(calls_[2].flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(calls_[2].title, "New in Rates");
  EXPECT_EQ(calls_[2].body, "Fed holds\nand 2 more");
  EXPECT_TRUE(calls_[2].infoFlags & NIIF_RESPECT_QUIET_TIME);
  for (const auto& call : calls_) EXPECT_TRUE(call.accepted) << "message " << call.message;

  // Two more while the first is on show: they wait; a second one of a topic replaces its first.
  ASSERT_TRUE(icon->show({"12", "New in Climate", "older"}));
  ASSERT_TRUE(icon->show({"13", "New in Chips", "Fab opens"}));
  ASSERT_TRUE(icon->show({"12", "New in Climate", "Heat record\nand 5 more"}));
  EXPECT_EQ(calls_.size(), 3u);

  // A click on the balloon names its topic, and the next waiting one comes up.
  callback(*icon, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(activated_, (std::vector<std::optional<std::string>>{"11"}));
  ASSERT_EQ(calls_.size(), 4u);
  EXPECT_EQ(calls_[3].title, "New in Chips");

  // One that times out (or that the system never ends) gives way to the next without a click.
  callback(*icon, NIN_BALLOONTIMEOUT);
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[4].title, "New in Climate");
  EXPECT_EQ(calls_[4].body, "Heat record\nand 5 more");
  EXPECT_TRUE(icon->onMessage(WM_TIMER, kBalloonTimer, 0));
  EXPECT_EQ(calls_.size(), 5u);  // nothing waits any more

  // A click on a balloon no longer on show, or on the icon: the window comes forward, no topic.
  callback(*icon, NIN_BALLOONUSERCLICK);
  callback(*icon, NIN_SELECT);
  EXPECT_EQ(activated_,
            (std::vector<std::optional<std::string>>{"11", std::nullopt, std::nullopt}));

  // Another icon's message and the window's own are not the icon's.
  EXPECT_TRUE(icon->onMessage(kNotificationIconMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 2)));
  EXPECT_EQ(activated_.size(), 3u);
  EXPECT_FALSE(icon->onMessage(WM_SIZE, 0, 0));

  // The icon is removed with its owner.
  icon.reset();
  ASSERT_EQ(calls_.size(), 6u);
  EXPECT_EQ(calls_[5].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_TRUE(calls_[5].accepted);
}

TEST_F(NotificationIconTest, LongTextsAreCutToTheBalloonsFields) {
  auto icon = makeIcon();
  std::string title = "New in " + std::string(80, 'T');
  std::string body = std::string(250, 'b') + " \xF0\x9F\x93\x88 and 9 more";  // a chart emoji
  ASSERT_TRUE(icon->show({"5", title, body}));
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[2].title, "New in " + std::string(55, 'T') + "…");
  // 250 b, a space and the emoji's two units are 253, a space 254: the "…" takes the last unit.
  EXPECT_EQ(calls_[2].body, std::string(250, 'b') + " \xF0\x9F\x93\x88…");
}

}  // namespace
}  // namespace kestrane::win
