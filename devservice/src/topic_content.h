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

// What a run needs to know about its topic.
struct RunTopic {
  std::string name;
  std::vector<std::string> breadcrumbs;
  std::vector<std::string> feedTitles;
  bool firstRun = false;  // the topic has never been scanned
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

  // A run's writes, inside the caller's scope.
  // What the run needs to know; its log and search progress start empty. Absent when the
  // topic has been deleted meanwhile.
  static std::optional<RunTopic> startRun(Scope& scope, int64_t topicId);
  // The log emptied and the scan's time set; false when the topic has been deleted meanwhile.
  static bool endScan(Scope& scope, int64_t topicId, int64_t now);
  static void clearAgentLog(Scope& scope, int64_t topicId);
  static void setSummary(Scope& scope, int64_t topicId, const std::string& summary,
                         const std::vector<std::string>& points);
  static void addQuestion(Scope& scope, int64_t topicId, const std::string& question,
                          const std::string& taskId, int64_t now);
  static void addAnswer(Scope& scope, int64_t topicId, const std::string& answer,
                        const Json& metadata, const std::string& taskId, int64_t now);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
