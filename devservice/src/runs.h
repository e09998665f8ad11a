#pragma once
// The simulated agent's runs as stored: queued, under way, done or failed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"

namespace kestrane::devservice {

// A run of the simulated agent: what it was asked and how far it got.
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
  bool firstRun = false;  // the topic has never been scanned
};

struct RunOutcome {
  std::optional<std::string> summary;  // absent: the summary stays as it is
  std::vector<std::string> points;
  std::optional<std::string> answer;  // the assistant's reply to a chat question
};

class Runs {
 public:
  explicit Runs(Database& db) : db_(db) {}

  // Queues another research run for a topic; returns the run's id.
  int64_t queueScan(int64_t topicId, int64_t now);
  static int64_t queueScan(Scope& scope, int64_t topicId, int64_t now);
  // Stores the question and queues the run that answers it; returns the run's id.
  Result<int64_t> askQuestion(int64_t userId, int64_t topicId, const std::string& message,
                              int64_t now);

  std::vector<Run> unfinished();
  std::optional<Run> unfinishedById(int64_t runId);
  // Marks the run under way and clears the topic's log and search progress. Absent when the
  // topic has been deleted meanwhile.
  std::optional<RunTopic> begin(const Run& run);
  // Ends the run in one transaction. Questions still queued for the topic are answered here
  // too (with `answerFor`): the client stops waiting at the first "agent_done" it sees.
  bool finish(const Run& run, const RunOutcome& outcome, int64_t now,
              const std::function<std::string(const std::string& question)>& answerFor);
  // Ends a run that failed: the topic leaves the researching state, a question gets an answer
  // that says so.
  void fail(const Run& run, int64_t now);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
