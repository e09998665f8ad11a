#pragma once
// How many of the page's topic notifications reach the desktop: in any window of time at most a
// few per topic and a few overall; the rest are counted and, one window after the first of them,
// shown together as one "and N more".
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "topic_notification.h"

namespace kestrane {

struct NotificationLimits {
  std::chrono::milliseconds window;
  size_t perTopic;  // notifications of one topic shown per window
  size_t overall;   // notifications shown per window, summaries among them
};

inline constexpr NotificationLimits kNotificationLimits{std::chrono::minutes(1), 1, 5};

class NotificationThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NotificationThrottle(NotificationLimits limits = kNotificationLimits)
      : limits_(limits) {}

  // A notification offered at `now`: returned when it is to be shown now, else counted into the
  // summary (and nothing is returned).
  std::optional<TopicNotification> offer(TopicNotification notification, Clock::time_point now);

  // When the summary of the counted notifications is due; nothing while none are counted.
  std::optional<Clock::time_point> summaryDue() const;

  // The summary, once it is due at `now`: "and N more", opening the latest counted topic. The
  // count starts again.
  std::optional<TopicNotification> takeSummary(Clock::time_point now);

 private:
  void forgetBefore(Clock::time_point now);
  void record(const std::string& topicId, Clock::time_point now);

  NotificationLimits limits_;
  std::deque<Clock::time_point> shown_;                          // within the window
  std::map<std::string, std::deque<Clock::time_point>> topics_;  // shown, by topic
  size_t folded_ = 0;
  Clock::time_point firstFolded_;
  TopicNotification latest_;
};

}  // namespace kestrane
