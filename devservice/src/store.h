#pragma once
// Everything the service keeps, by what it keeps, over one database: accounts and sessions,
// the topic tree, each topic's content, and the agent's runs. What changes more than one of
// them is one operation here, in one transaction; the parts never call one another.
#include <functional>
#include <optional>
#include <string>

#include "accounts.h"
#include "database.h"
#include "runs.h"
#include "topic_content.h"
#include "topic_tree.h"

namespace kestrane::devservice {

struct Store {
  // Opens and migrates the database; tokens live for `tokenLifetime` seconds.
  Store(const std::string& path, int64_t tokenLifetime);

  Database db;
  Accounts accounts;
  TopicTree tree;
  TopicContent content;
  Runs runs;

  // Creates a folder or topic; a topic's first research run is queued with it.
  struct CreatedTopic {
    int64_t id;
    std::optional<int64_t> runId;
  };
  Result<CreatedTopic> createTopic(int64_t userId, const std::string& name, const std::string& icon,
                                   std::optional<int64_t> parentId, int64_t now);
  // Stores the question and queues the run that answers it; returns the run's id.
  Result<int64_t> askQuestion(int64_t userId, int64_t topicId, const std::string& message,
                              int64_t now);
  // Marks the run under way and clears the topic's log and search progress. Absent when the
  // topic has been deleted meanwhile.
  std::optional<RunTopic> beginRun(const Run& run);
  // Ends the run. Questions still queued for the topic are answered here too (with
  // `answerFor`): the client stops waiting at the first "agent_done" it sees. False when the
  // topic has been deleted meanwhile.
  bool finishRun(const Run& run, const RunOutcome& outcome, int64_t now,
                 const std::function<std::string(const std::string& question)>& answerFor);
  // Ends a run that failed: the topic leaves the researching state, a question gets an answer
  // that says so.
  void failRun(const Run& run, int64_t now);
};

}  // namespace kestrane::devservice
