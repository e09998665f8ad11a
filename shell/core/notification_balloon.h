#pragma once
// Notifications shown as balloons of the notification area (Windows): fixed UTF-16 fields, and
// one balloon at a time, so that a click is known to belong to the balloon on show.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "topic_notification.h"

namespace kestrane {

// The balloon's fields in UTF-16 code units, their terminators included.
inline constexpr size_t kBalloonTitleField = 64;
inline constexpr size_t kBalloonBodyField = 256;
// Notifications waiting behind the one on show; an older one gives way to a newer.
inline constexpr size_t kBalloonQueueLimit = 8;

// `text` (UTF-8, invalid bytes as U+FFFD) in UTF-16 of at most `units` code units: a longer text
// is cut between two code points (never inside a surrogate pair) and ends in "…".
std::u16string utf16Within(std::string_view text, size_t units);

struct BalloonText {
  std::u16string title;  // fits kBalloonTitleField with its terminator
  std::u16string body;   // fits kBalloonBodyField; never empty, since an empty one removes it
};
BalloonText balloonText(const TopicNotification& notification);

// Which notification is on show and which wait. Balloons of one icon replace each other, and a
// click names no balloon: so the next is shown only once the last has ended.
class BalloonSequence {
 public:
  // The notification to show now, or nothing when one is on show (it waits; a waiting one of the
  // same topic is replaced).
  std::optional<TopicNotification> add(TopicNotification notification);
  // The balloon on show ended (clicked, closed or timed out): the next one to show, if any.
  std::optional<TopicNotification> ended();
  // The topic of the balloon on show.
  std::optional<std::string> shownTopic() const;
  bool showing() const { return shown_.has_value(); }

 private:
  std::optional<TopicNotification> shown_;
  std::deque<TopicNotification> waiting_;
};

}  // namespace kestrane
