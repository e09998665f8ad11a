#pragma once
// What the agent has found for a topic (summary, feed, search progress, calendar events) and
// the topic's conversation.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"

namespace kestrane::devservice {

using Json = nlohmann::json;

struct FeedEntry {
  int64_t id = 0;
  int64_t publishedAt = 0;
  std::string title;
  std::string summary;
  Json sources = Json::array();
  Json tags = Json::array();
};

struct CalendarEntry {
  std::string time;  // "YYYY-MM-DD HH:MM", local
  std::string title;
  Json tags = Json::array();
  std::string topicName;  // filled when read
};

// A topic as stored, with what its page shows.
struct TopicContentRow {
  int64_t id = 0;
  std::string name;
  std::string icon;
  std::optional<int64_t> parentId;
  std::vector<std::string> breadcrumbs;
  std::string expectedInfo;
  std::string summaryText;
  Json summaryPoints = Json::array();
  Json agentLog = Json::array();
  std::optional<int64_t> lastScanAt;
  bool researching = false;     // a run is queued or under way
  int64_t insights = 0;         // feed items added in the last 24 hours
  std::vector<FeedEntry> feed;  // newest first
};

struct MessageRow {
  int64_t id = 0;
  std::string role;
  std::string content;
  Json metadata = Json::object();
  std::optional<std::string> taskId;
  int64_t createdAt = 0;
};

struct SearchRow {
  std::string query;
  std::string status;
  Json articles = Json::array();
  Json doneUrls = Json::array();
  int64_t urlsToCrawl = 0;
};

class TopicContent {
 public:
  explicit TopicContent(Database& db) : db_(db) {}

  // The client's side: only the owner's topics.
  Result<TopicContentRow> topic(int64_t userId, int64_t id, int64_t now);
  Result<std::vector<MessageRow>> conversation(int64_t userId, int64_t id, int64_t limit,
                                               int64_t offset);
  Result<void> clearConversation(int64_t userId, int64_t id);
  Result<std::vector<SearchRow>> searchProgress(int64_t userId, int64_t id);
  // Every event of the user's topics, by time.
  std::vector<CalendarEntry> calendar(int64_t userId);

  // The agent's side. A topic deleted meanwhile makes these return false or 0 (nothing to do).
  bool appendAgentLog(int64_t topicId, const std::string& line);
  int64_t addSearch(int64_t topicId, const std::string& query);
  void updateSearch(int64_t searchId, const SearchRow& progress);
  bool addFeedItems(int64_t topicId, const std::vector<FeedEntry>& items, int64_t now);
  bool addCalendarEvents(int64_t topicId, const std::vector<CalendarEntry>& events);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
