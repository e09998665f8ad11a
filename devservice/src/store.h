#pragma once
// Everything the service keeps: accounts, sign-in codes and sessions, the topic tree and each
// topic's content. One SQLite connection behind one mutex; every change is one transaction.
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"

namespace kestrane::devservice {

using Json = nlohmann::json;

struct User {
  int64_t id = 0;
  std::string name;
  std::string email;
  std::string picture;
  Json profile() const;
};

struct Session {
  std::string token;  // handed to the client once, stored only as a hash
  User user;
};

// A run of the simulated agent as stored: what it was asked and how far it got.
struct Run {
  int64_t id = 0;
  int64_t topicId = 0;
  std::string kind;  // "scan" or "chat"
  std::string question;
  int64_t seed = 0;
  int64_t attempts = 0;  // how often it has been started, this time included once begun
  std::string taskId() const { return "task-" + std::to_string(id); }
};

// What a run needs to know about its topic.
struct RunTopic {
  std::string name;
  std::vector<std::string> breadcrumbs;
  std::vector<std::string> feedTitles;
};

struct FeedEntry {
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
};

struct TopicParent {
  bool given = false;         // the member was present in the body
  std::optional<int64_t> id;  // null or absent: the top level
};

class Store {
 public:
  explicit Store(const std::string& path);

  // Accounts and sign-in.
  std::vector<User> users();
  Result<User> addUser(const std::string& name, const std::string& email, int64_t now);
  std::optional<User> findUser(int64_t id);
  std::string issueCode(int64_t userId, const std::string& redirectUri, int64_t expiresAt);
  Result<Session> exchangeCode(const std::string& code, const std::string& redirectUri,
                               int64_t now);
  std::string createSession(int64_t userId, int64_t now);
  std::optional<User> userForToken(const std::string& token);

  // The tree. Creating a topic (not a folder) also queues its first agent run.
  // {"roots": [...]} as JSON text, nested in stored order.
  std::string treeJson(int64_t userId);
  struct Created {
    int64_t id;
    std::optional<int64_t> runId;
  };
  Result<Created> createTopic(int64_t userId, const std::string& name, const std::string& icon,
                              std::optional<int64_t> parentId, int64_t now);
  Result<void> updateTopic(int64_t userId, int64_t id, const std::optional<std::string>& name,
                           const TopicParent& parent);
  Result<void> reorderTopics(int64_t userId, const std::vector<int64_t>& ids,
                             std::optional<int64_t> parentId);
  Result<void> deleteTopic(int64_t userId, int64_t id);

  // A topic's content, as the client reads it.
  Result<Json> topicRecord(int64_t userId, int64_t id, int64_t now);
  Result<Json> conversation(int64_t userId, int64_t id, int64_t limit, int64_t offset);
  Result<void> clearConversation(int64_t userId, int64_t id);
  Result<Json> searchProgress(int64_t userId, int64_t id);
  Json calendarEvents(int64_t userId, int64_t now);
  // Stores the question and queues the run that answers it; returns the run's id.
  Result<int64_t> askQuestion(int64_t userId, int64_t id, const std::string& message, int64_t now);
  Result<void> checkOwner(int64_t userId, int64_t id);
  // Queues another research run for a topic; returns the run's id.
  int64_t queueScan(int64_t topicId, int64_t now);

  // The agent's side. A topic deleted meanwhile makes these return false (nothing to do).
  std::vector<Run> unfinishedRuns();
  std::optional<Run> runById(int64_t runId);
  std::optional<RunTopic> beginRun(const Run& run);
  bool appendAgentLog(int64_t topicId, const std::string& line);
  int64_t addSearch(int64_t topicId, const std::string& query);
  void updateSearch(int64_t searchId, const std::string& status, const Json& articles,
                    const Json& doneUrls, int64_t urlsToCrawl);
  bool addFeedItems(int64_t topicId, const std::vector<FeedEntry>& items, int64_t now);
  bool addCalendarEvents(int64_t topicId, const std::vector<CalendarEntry>& events);
  struct RunOutcome {
    std::optional<std::string> summary;  // absent: the summary stays as it is
    std::vector<std::string> points;
    std::optional<std::string> answer;  // the assistant's reply to a chat question
  };
  // Ends the run in one transaction. Questions still queued for the topic are answered here
  // too (with `answerFor`): the client stops waiting at the first "agent_done" it sees.
  bool finishRun(const Run& run, const RunOutcome& outcome, int64_t now,
                 const std::function<std::string(const std::string& question)>& answerFor);
  // Ends a run that failed: the topic leaves the researching state, a question gets an answer
  // that says so.
  void failRun(const Run& run, int64_t now);

  // Demo seeding and small settings.
  std::optional<std::string> meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);
  // Runs a batch of changes in one transaction under the store's lock.
  template <typename F>
  auto batch(F&& f) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    auto result = f(db_);
    tx.commit();
    return result;
  }

 private:
  bool ownsLocked(int64_t userId, int64_t id);
  bool topicExists(int64_t topicId);
  int64_t nextPosition(int64_t userId, std::optional<int64_t> parentId);
  bool nameTaken(int64_t userId, std::optional<int64_t> parentId, const std::string& name,
                 int64_t exceptId);
  std::vector<std::string> breadcrumbs(int64_t id);

  std::mutex mutex_;
  Database db_;
};

}  // namespace kestrane::devservice
