/*
 * Checks how JSON arguments become a notification with a target and two display texts, and how
 * that target is turned back into a payload when the notification is activated. The target is
 * either a topic's id or the word for the today page, and `isNotificationTarget` accepts just
 * these forms. Arguments of the wrong shape are refused with an error, whereas texts that are
 * merely too long or hold odd characters are repaired by `plainText`.
 */
#include "topic_notification.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

using nlohmann::json;

// The id arrives as a JSON string and is kept as a string in `opens`.
TEST(TopicNotification, TakesATopicIdAndPlainTexts) {
  auto note = topicNotification(
      {{"topicId", "42"}, {"title", "New in Rates"}, {"body", "Fed holds and 2 more"}});
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->opens, "42");
  EXPECT_EQ(note->title, "New in Rates");
  EXPECT_EQ(note->body, "Fed holds and 2 more");
}

// `page` takes the place of `topicId` here, and `activationPayload` has to restore whichever key
// the target came from.
TEST(TopicNotification, TheDailyBriefOpensToday) {
  auto note = topicNotification(
      {{"page", "today"}, {"title", "Kestrane"}, {"body", "3 topics have 12 new items"}});
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->opens, kOpensToday);
  EXPECT_EQ(activationPayload(note->opens), json({{"page", "today"}}));
  EXPECT_EQ(activationPayload("42"), json({{"topicId", "42"}}));
  for (const char* target : {"today", "42"}) EXPECT_TRUE(isNotificationTarget(target)) << target;
  // The match is exact: case, a leading slash or a letter after the digits makes it fail.
  for (const char* target : {"", "Today", "alerts", "4a", "/today"})
    EXPECT_FALSE(isNotificationTarget(target)) << target;
}

TEST(TopicNotification, RefusesWhatIsNotANotification) {
  // A numeric id is refused because it must be a string, and twenty digits are too many. Giving
  // both `page` and `topicId` is an error, and `today` is not accepted as a topic id although it
  // is a valid target. A body of 71,680 bytes is refused outright, not cut.
  const std::vector<json> cases = {
      {{"title", "t"}, {"body", "b"}},
      {{"topicId", 42}, {"title", "t"}, {"body", "b"}},
      {{"topicId", "4a"}, {"title", "t"}, {"body", "b"}},
      {{"topicId", "../1"}, {"title", "t"}, {"body", "b"}},
      {{"topicId", "12345678901234567890"}, {"title", "t"}, {"body", "b"}},
      {{"topicId", "1"}, {"title", ""}, {"body", "b"}},
      {{"topicId", "1"}, {"title", "t"}},
      {{"topicId", "1"}, {"title", "t"}, {"body", std::string(70 * 1024, 'x')}},
      {{"page", "alerts"}, {"title", "t"}, {"body", "b"}},
      {{"page", "today"}, {"topicId", "1"}, {"title", "t"}, {"body", "b"}},
      {{"topicId", "today"}, {"title", "t"}, {"body", "b"}},
  };
  for (const auto& args : cases) EXPECT_FALSE(topicNotification(args)) << args.dump();
}

TEST(TopicNotification, CutsAndCleansTheTexts) {
  struct Case {
    std::string text;
    size_t limit;
    bool keepLines;
    std::string expected;
  };
  // The limit counts code points, and the ellipsis uses one of them: ten letters at limit 5 become
  // four and `…`. Blanks before the cut go too, so `ab      cdefgh` gives `ab…`. Control and
  // direction characters become blanks.
  const std::vector<Case> cases = {
      {"plain", 10, false, "plain"},
      {"a\nb\tc\x1b[31m", 20, false, "a b c [31m"},
      {"a\nb", 20, true, "a\nb"},
      {"right\u202eto left", 20, false, "right to left"},
      {"<b>bold</b> & co", 40, false, "<b>bold</b> & co"},  // shown as written, never as markup
      {"abcdefghij", 5, false, "abcd…"},
      {"abcde", 5, false, "abcde"},                 // at the limit: whole
      {"abcdéf", 5, false, "abcd…"},                // one code point over: still within the limit
      {"日本語の見出し", 6, false, "日本語の見…"},  // one over, in three-byte code points
      {"ab      cdefgh", 5, false, "ab…"},
      {"ééééé", 3, false, "éé…"},  // cut between characters, never inside one
      {"bad \xff\xfe byte", 20, false, "bad \uFFFD\uFFFD byte"},
      {"overlong \xc0\xaf", 20, false, "overlong \uFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plainText(c.text, c.limit, c.keepLines), c.expected) << c.text;
  auto note = topicNotification(
      {{"topicId", "1"}, {"title", std::string(500, 't')}, {"body", std::string(500, 'b')}});
  ASSERT_TRUE(note);
  // 500 letters exceed both limits, so each text keeps one less than its limit and ends in the
  // ellipsis.
  EXPECT_EQ(note->title, std::string(kNotificationTitleLimit - 1, 't') + "…");
  EXPECT_EQ(note->body, std::string(kNotificationBodyLimit - 1, 'b') + "…");
}

}  // namespace
}  // namespace kestrane
