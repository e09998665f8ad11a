#include "notification_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = NotificationThrottle::Clock;

TopicNotification offered(const std::string& topic) { return {topic, "New in " + topic, "b"}; }

// Steps at seconds from the start: a topic offered ("7"), or the summary asked for ("summary");
// what reaches the desktop: the topic shown, "-" for nothing, or the summary's title.
struct Step {
  int second;
  std::string offer;
  std::string expected;
};

std::vector<std::string> run(const std::vector<Step>& steps) {
  NotificationThrottle throttle;
  const auto start = Clock::time_point{} + 1000s;
  std::vector<std::string> got;
  for (const auto& step : steps) {
    const auto now = start + std::chrono::seconds(step.second);
    if (step.offer == "summary") {
      auto summary = throttle.takeSummary(now);
      got.push_back(summary ? summary->title : "-");
    } else {
      auto shown = throttle.offer(offered(step.offer), now);
      got.push_back(shown ? shown->opens : "-");
    }
  }
  return got;
}

TEST(NotificationThrottle, ShowsOnePerTopicAndFivePerMinuteAndFoldsTheRest) {
  ASSERT_EQ(kNotificationLimits.window, 1min);
  ASSERT_EQ(kNotificationLimits.perTopic, 1u);
  ASSERT_EQ(kNotificationLimits.overall, 5u);
  const std::vector<std::vector<Step>> cases = {
      // A topic again within the minute is folded; after it, shown again.
      {{0, "1", "1"}, {30, "1", "-"}, {59, "1", "-"}, {60, "1", "1"}},
      // Five topics a minute; the sixth waits for the first to leave the window.
      {{0, "1", "1"},
       {1, "2", "2"},
       {2, "3", "3"},
       {3, "4", "4"},
       {4, "5", "5"},
       {5, "6", "-"},
       {60, "7", "7"},
       {61, "8", "8"}},
      // The summary is due a minute after the first folded one, counts them all, names the
      // latest, and then starts again.
      {{0, "1", "1"},
       {10, "1", "-"},
       {20, "2", "2"},
       {30, "2", "-"},
       {40, "1", "-"},
       {69, "summary", "-"},
       {70, "summary", "and 3 more"},
       {71, "summary", "-"},
       {72, "9", "9"},
       {73, "1", "1"}},  // the summary named topic 1 but is not one of its notifications
      // Nothing folded: no summary.
      {{0, "1", "1"}, {100, "summary", "-"}},
  };
  for (const auto& steps : cases) {
    std::vector<std::string> expected;
    for (const auto& step : steps) expected.push_back(step.expected);
    EXPECT_EQ(run(steps), expected) << "first offer: " << steps.front().offer;
  }
}

TEST(NotificationThrottle, TenThousandCallsReachTheDesktopAsAFewNotifications) {
  NotificationThrottle throttle;
  const auto start = Clock::time_point{} + 1000s;
  size_t shown = 0;
  for (int i = 0; i < 10'000; ++i)
    if (throttle.offer(offered(std::to_string(i % 50)), start + std::chrono::milliseconds(i * 2)))
      ++shown;
  EXPECT_EQ(shown, 5u);
  ASSERT_EQ(throttle.summaryDue(), start + std::chrono::milliseconds(5 * 2) + 1min);
  auto summary = throttle.takeSummary(*throttle.summaryDue());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->title, "and 9995 more");
  EXPECT_EQ(summary->body, "The latest: New in 49");
  EXPECT_EQ(summary->opens, "49");
  EXPECT_TRUE(summary->summary);
  EXPECT_FALSE(throttle.summaryDue());
}

}  // namespace
}  // namespace kestrane
