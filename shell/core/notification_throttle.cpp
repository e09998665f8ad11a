/*
 * Lets a notification through while its topic and the total are under their limits in a sliding
 * window, and folds the rest into one summary. The caller shows what offer() returns, learns from
 * summaryDue() when a summary is due and fetches it with takeSummary(), which starts a new count.
 */
#include "notification_throttle.h"

namespace kestrane {

// Times are added at the back, so the oldest stands in front; one exactly a window old no longer
// counts. Topics without times are erased, so the map does not keep old topics.
void NotificationThrottle::forgetBefore(Clock::time_point now) {
  const auto oldest = now - limits_.window;
  while (!shown_.empty() && shown_.front() <= oldest) shown_.pop_front();
  for (auto it = topics_.begin(); it != topics_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= oldest) times.pop_front();
    it = times.empty() ? topics_.erase(it) : std::next(it);
  }
}

void NotificationThrottle::record(const std::string& topicId, Clock::time_point now) {
  shown_.push_back(now);
  topics_[topicId].push_back(now);
}

std::optional<TopicNotification> NotificationThrottle::offer(TopicNotification notification,
                                                             Clock::time_point now) {
  forgetBefore(now);
  auto topic = topics_.find(notification.opens);
  const size_t ofTopic = topic == topics_.end() ? 0 : topic->second.size();
  if (ofTopic < limits_.perTopic && shown_.size() < limits_.overall) {
    record(notification.opens, now);
    return notification;
  }
  // Only the first folded one sets the time, so a steady stream cannot put the summary off.
  if (folded_++ == 0) firstFolded_ = now;
  latest_ = std::move(notification);
  return std::nullopt;
}

std::optional<NotificationThrottle::Clock::time_point> NotificationThrottle::summaryDue() const {
  if (folded_ == 0) return std::nullopt;
  return firstFolded_ + limits_.window;
}

std::optional<TopicNotification> NotificationThrottle::takeSummary(Clock::time_point now) {
  auto due = summaryDue();
  if (!due || now < *due) return std::nullopt;
  forgetBefore(now);
  TopicNotification summary{latest_.opens, "and " + std::to_string(folded_) + " more",
                            "The latest: " + latest_.title, true};
  shown_.push_back(now);  // counts overall; the latest topic may still notify on its own
  folded_ = 0;
  return summary;
}

}  // namespace kestrane
