#pragma once
// The page's "plugin:notification|notify": a notification about new items of one topic. The
// page's texts are untrusted: they are checked, cut to a fixed length and made plain text here;
// the platform layer only shows the result.
#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kestrane {

inline constexpr size_t kNotificationTitleLimit = 120;  // characters
inline constexpr size_t kNotificationBodyLimit = 300;
inline constexpr size_t kTopicIdLimit = 19;  // digits: fits a signed 64-bit id

// The page event that an activated notification sends, with {"topicId": "<id>"}.
inline constexpr const char* kNotificationActivatedEvent = "notification://activated";

struct TopicNotification {
  std::string topicId;   // decimal digits
  std::string title;     // one line, at most kNotificationTitleLimit characters
  std::string body;      // at most kNotificationBodyLimit characters
  bool summary = false;  // stands for several notifications that were not shown one by one
};

// The arguments `topicId`, `title` and `body` (texts), or the refusal's text.
std::expected<TopicNotification, std::string> topicNotification(const nlohmann::json& args);

// A topic id as the page's routes carry it: 1 to kTopicIdLimit decimal digits.
bool isTopicId(std::string_view text);

// `text` (UTF-8) as plain text of at most `limit` characters: control characters (and line
// breaks, unless `keepLines`) become spaces, invalid bytes U+FFFD, a longer text ends in "…".
std::string plainText(std::string_view text, size_t limit, bool keepLines);

// The code points of UTF-8 `text`; each malformed sequence is U+FFFD.
std::u32string codePoints(std::string_view text);

}  // namespace kestrane
