/*
 * Fits a notification's texts into the balloon's fixed fields and queues notifications so that one
 * is on show at a time. add() returns the one to show or makes it wait; the caller reports each
 * balloon's end with ended(), which hands out the next. Without that call the queue stands still.
 */
#include "notification_balloon.h"

namespace kestrane {

namespace {

size_t utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // For U+1F600 this leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
  cp -= 0x10000;
  out += static_cast<char16_t>(0xd800 + (cp >> 10));
  out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
}

}  // namespace

std::u16string utf16Within(std::string_view text, size_t units) {
  std::u32string points = codePoints(text);
  size_t total = 0;
  for (char32_t cp : points) total += utf16Units(cp);
  size_t room = units;
  bool cut = total > units;
  if (cut) {
    if (units == 0) return {};
    room = units - 1;  // the "…"
  }
  std::u16string out;
  for (char32_t cp : points) {
    // With a limit of 63 units, a longer text keeps at most 62 and the mark. A pair that would
    // pass the limit is left out whole.
    if (out.size() + utf16Units(cp) > room) break;
    appendUtf16(out, cp);
  }
  if (cut) {
    while (!out.empty() && out.back() == u' ') out.pop_back();
    out += u'…';
  }
  return out;
}

BalloonText balloonText(const TopicNotification& notification) {
  BalloonText text{utf16Within(notification.title, kBalloonTitleField - 1),
                   utf16Within(notification.body, kBalloonBodyField - 1)};
  if (text.body.empty()) text.body = text.title;
  return text;
}

std::optional<TopicNotification> BalloonSequence::add(TopicNotification notification) {
  if (!shown_) {
    shown_ = notification;
    return notification;
  }
  // Done before the limit is checked, so that replacing a topic's own entry does not push another
  // topic out.
  std::erase_if(waiting_, [&](const TopicNotification& waiting) {
    return waiting.opens == notification.opens;
  });
  if (waiting_.size() == kBalloonQueueLimit) waiting_.pop_front();
  waiting_.push_back(std::move(notification));
  return std::nullopt;
}

std::optional<TopicNotification> BalloonSequence::ended() {
  shown_.reset();
  if (waiting_.empty()) return std::nullopt;
  shown_ = std::move(waiting_.front());
  waiting_.pop_front();
  return shown_;
}

std::optional<std::string> BalloonSequence::shownTopic() const {
  if (!shown_) return std::nullopt;
  return shown_->opens;
}

}  // namespace kestrane
