#pragma once
// The simulated agent's runs as stored: queued, under way, done or failed.
#include <cstdint>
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
  // Queues the run that answers a question; returns the run's id.
  static int64_t queueQuestion(Scope& scope, int64_t topicId, const std::string& question,
                               int64_t now);

  std::vector<Run> unfinished();
  std::optional<Run> unfinishedById(int64_t runId);

  // A run's state, changed inside the caller's scope.
  static void markRunning(Scope& scope, int64_t runId);
  static void markDone(Scope& scope, int64_t runId);
  static void markFailed(Scope& scope, int64_t runId);
  // The topic's questions that wait for a run, oldest first.
  static std::vector<Run> queuedQuestions(Scope& scope, int64_t topicId);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
