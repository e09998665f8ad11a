/*
 * Checks the page's notify arguments and makes a TopicNotification of them. Texts are decoded to
 * code points, filtered and cut as such, and encoded again, so the result is well-formed UTF-8
 * whatever bytes came in. The `opens` string chosen here is what activationPayload later turns
 * back into the argument shape the page used.
 */
#include "topic_notification.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace kestrane {

namespace {

// The next code point of `text` at `i` (advanced past it), or U+FFFD for a malformed sequence.
char32_t nextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The high bits of the lead byte give the length: 110xxxxx means 2, 1110xxxx 3, 11110xxx 4. A
  // stray continuation byte, or 0xf8 and above, gives 0.
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xe  ? 3
                  : (lead >> 3) == 0x1e ? 4
                                        : 0;
  if (length == 0 || i + length > text.size()) {
    // Only one byte is skipped, so a valid character right after the damage is still read: e2 41
    // gives U+FFFD, then "A".
    ++i;
    return 0xfffd;
  }
  // The mask keeps the lead's payload bits. For e2 80 a6 it is 0x0f, and the value grows from 0x2
  // to 0x80 to 0x2026.
  char32_t cp = length == 1 ? lead : lead & (0xff >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // The smallest code point each length may carry, indexed by length. c0 af decodes to 0x2f, below
  // 0x80, so this overlong form becomes one U+FFFD.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  i += length;
  if (cp < kSmallest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

bool isControl(char32_t cp) {
  // C0, DEL, C1, the line and paragraph separators, and the bidirectional controls that could
  // make the text read otherwise than it is.
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::u32string codePoints(std::string_view text) {
  std::u32string points;
  for (size_t i = 0; i < text.size();) points.push_back(nextCodePoint(text, i));
  return points;
}

std::string plainText(std::string_view text, size_t limit, bool keepLines) {
  std::vector<char32_t> points;
  for (char32_t cp : codePoints(text)) {
    if (keepLines && cp == '\n') {
      points.push_back(cp);
    } else if (isControl(cp)) {
      points.push_back(' ');
    } else {
      points.push_back(cp);
    }
  }
  if (points.size() > limit) {
    // The ellipsis counts towards the limit: at 120, a text of 121 code points keeps at most 119
    // and the ellipsis. `limit` must be at least 1.
    points.resize(limit - 1);
    while (!points.empty() && points.back() == ' ') points.pop_back();
    points.push_back(U'…');
  }
  std::string out;
  out.reserve(points.size());
  for (char32_t cp : points) append(out, cp);
  return out;
}

bool isTopicId(std::string_view text) {
  return !text.empty() && text.size() <= kTopicIdLimit &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<TopicNotification, std::string> topicNotification(const nlohmann::json& args) {
  auto text = [&](const char* name) -> const std::string* {
    // An argument that is absent or not a string gives null alike. The pointers refer into `args`,
    // and nothing is copied until the result is built.
    auto it = args.is_object() ? args.find(name) : args.end();
    return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* id = text("topicId");
  const std::string* page = text("page");
  const std::string* title = text("title");
  const std::string* body = text("body");
  // Exactly one of the two must be given: `page` alone has to be "today" and then takes the id's
  // place, while both together or neither end in the `topicId` refusal.
  if (page && !id) {
    if (*page != kOpensToday) return std::unexpected("notify: `page` must be \"today\"");
    id = page;
  } else if (!id || page || !isTopicId(*id)) {
    return std::unexpected("notify: `topicId` must be a topic id");
  }
  if (!title || title->empty()) return std::unexpected("notify: `title` must be a text");
  // An empty body is accepted, unlike an empty title.
  if (!body) return std::unexpected("notify: `body` must be a text");
  // Far longer texts are refused before they are looked at.
  if (title->size() > 64 * 1024 || body->size() > 64 * 1024)
    return std::unexpected("notify: `title` or `body` is too long");
  return TopicNotification{*id, plainText(*title, kNotificationTitleLimit, false),
                           plainText(*body, kNotificationBodyLimit, true)};
}

bool isNotificationTarget(std::string_view text) { return text == kOpensToday || isTopicId(text); }

nlohmann::json activationPayload(std::string_view opens) {
  // Anything but "today" is passed on as a topic id unchecked, so callers test with
  // isNotificationTarget first.
  if (opens == kOpensToday) return {{"page", std::string(kOpensToday)}};
  return {{"topicId", std::string(opens)}};
}

}  // namespace kestrane
