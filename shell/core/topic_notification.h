#pragma once
// The page's "plugin:notification|notify": a notification about new items of one topic, or the
// daily brief that opens Today. The page's texts are untrusted: they are checked, cut to a fixed
// length and made plain text here; the platform layer only shows the result.
#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kestrane {

inline constexpr size_t kNotificationTitleLimit = 120;  // characters
inline constexpr size_t kNotificationBodyLimit = 300;
inline constexpr size_t kTopicIdLimit = 19;  // digits: fits a signed 64-bit id

// The page event that an activated notification sends, with activationPayload(opens).
inline constexpr const char* kNotificationActivatedEvent = "notification://activated";

// What the daily brief opens: the page asks for it with {"page": "today"} instead of a topic id.
inline constexpr std::string_view kOpensToday = "today";

struct TopicNotification {
  std::string opens;     // a topic id (decimal digits), or kOpensToday
  std::string title;     // one line, at most kNotificationTitleLimit characters
  std::string body;      // at most kNotificationBodyLimit characters
  bool summary = false;  // stands for several notifications that were not shown one by one
};

// The arguments `topicId` (or `page` "today"), `title` and `body` (texts), or the refusal's text.
std::expected<TopicNotification, std::string> topicNotification(const nlohmann::json& args);

// Whether `text` is something a notification may open: a topic id or kOpensToday. Activations
// arrive over the session bus too, so the platforms check them with this before acting.
bool isNotificationTarget(std::string_view text);

// The activation event's payload for what a notification opens: {"topicId": "<id>"} or
// {"page": "today"}.
nlohmann::json activationPayload(std::string_view opens);

// A topic id as the page's routes carry it: 1 to kTopicIdLimit decimal digits.
bool isTopicId(std::string_view text);

// `text` (UTF-8) as plain text of at most `limit` characters: control characters (and line
// breaks, unless `keepLines`) become spaces, invalid bytes U+FFFD, a longer text ends in "…".
std::string plainText(std::string_view text, size_t limit, bool keepLines);

// The code points of UTF-8 `text`; each malformed sequence is U+FFFD.
std::u32string codePoints(std::string_view text);

}  // namespace kestrane
