#include "notification_balloon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane {
namespace {

TEST(NotificationBalloon, TextsFitTheirFieldsCutBetweenCodePoints) {
  struct Case {
    std::string text;
    size_t units;
    std::u16string expected;
  };
  const std::u16string clef = u"\U0001D11E";  // one code point, two UTF-16 units
  const std::vector<Case> cases = {
      {"New in Rates", 63, u"New in Rates"},
      {"", 63, u""},
      {"abcdef", 6, u"abcdef"},                          // exactly full: not cut
      {"abcdefg", 6, u"abcde…"},                         // the "…" takes the last unit
      {"ab    cdefg", 6, u"ab…"},                        // no spaces before the "…"
      {"ééééééé", 4, u"ééé…"},                           // two UTF-8 bytes, one unit each
      {"a\U0001D11E\U0001D11E", 5, u"a" + clef + clef},  // 5 units: fits
      {"ab\U0001D11E\U0001D11E", 5, u"ab" + clef + u"…"},
      {"abc\U0001D11Ez", 5, u"abc…"},  // the pair would be split by the cut: left out whole
      {"x\xff y", 10, u"x\uFFFD y"},   // an invalid byte
      {"abc", 1, u"…"},
      {"abc", 0, u""},
  };
  for (const auto& c : cases) {
    std::u16string got = utf16Within(c.text, c.units);
    EXPECT_EQ(got, c.expected) << c.text << " in " << c.units;
    EXPECT_LE(got.size(), c.units) << c.text;
    if (!got.empty()) {
      EXPECT_FALSE(got.back() >= 0xd800 && got.back() <= 0xdbff) << c.text;
    }
  }
}

TEST(NotificationBalloon, TheCoresLongestTextsFitTheBalloon) {
  auto note = topicNotification({{"topicId", "7"},
                                 {"title", "New in " + std::string(200, 'T')},
                                 {"body", std::string(400, 'b') + "\nand 4 more"}});
  ASSERT_TRUE(note) << note.error();
  BalloonText text = balloonText(*note);
  EXPECT_EQ(text.title, u"New in " + std::u16string(kBalloonTitleField - 9, u'T') + u"…");
  EXPECT_EQ(text.body, std::u16string(kBalloonBodyField - 2, u'b') + u"…");

  // An empty body would remove the balloon rather than show it.
  EXPECT_EQ(balloonText({"7", "New in Rates", ""}).body, u"New in Rates");
}

TopicNotification note(std::string topic, std::string body = "b") {
  std::string title = "New in " + topic;
  return {std::move(topic), std::move(title), std::move(body)};
}

TEST(NotificationBalloon, OneOnShowTheOthersWaitNewestTextPerTopic) {
  BalloonSequence sequence;
  EXPECT_FALSE(sequence.shownTopic());
  EXPECT_FALSE(sequence.ended());

  auto first = sequence.add(note("1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->opens, "1");
  EXPECT_FALSE(sequence.add(note("2", "older")));
  EXPECT_FALSE(sequence.add(note("3")));
  EXPECT_FALSE(sequence.add(note("2", "newer")));  // replaces the waiting one of topic 2
  EXPECT_EQ(sequence.shownTopic(), "1");

  auto next = sequence.ended();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->opens, "3");
  EXPECT_EQ(sequence.shownTopic(), "3");
  next = sequence.ended();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->opens, "2");
  EXPECT_EQ(next->body, "newer");
  EXPECT_FALSE(sequence.ended());
  EXPECT_FALSE(sequence.shownTopic());

  // A page that sends far more than it should: the oldest waiting ones give way.
  ASSERT_TRUE(sequence.add(note("100")));
  for (int i = 101; i < 101 + static_cast<int>(kBalloonQueueLimit) + 2; ++i)
    sequence.add(note(std::to_string(i)));
  EXPECT_EQ(sequence.ended()->opens, "103");
}

}  // namespace
}  // namespace kestrane
