#pragma once
// The JSON records the client reads, made from what the store keeps.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts.h"
#include "topic_content.h"
#include "topic_tree.h"

namespace kestrane::devservice {

// `UserProfile`: id, name, email, and picture when there is one.
Json profileRecord(const User& user);
// `TopicTree` as JSON text, written straight out: the tree can hold thousands of nodes.
std::string treeText(const TreeNodes& tree);
// `Topic`, with the status label, the age of the last scan and the feed times as text.
Json topicRecord(const TopicContentRow& topic, int64_t now);
Json conversationRecord(const std::vector<MessageRow>& messages);
Json searchProgressRecord(const std::vector<SearchRow>& searches);
// Events from today on first, in date order, then the past ones.
Json calendarRecord(const std::vector<CalendarEntry>& events, int64_t now);

}  // namespace kestrane::devservice
