/*
 * Carries out the operations that touch more than one part of the store. Each opens one change
 * scope, hands it to the parts' static functions and commits last; the paths that refuse or find
 * the topic gone return before the commit. A run goes through beginRun, then finishRun or failRun.
 */
#include "store.h"

#include "migrations.h"
#include "topic_rows.h"

namespace kestrane::devservice {

// The database is declared first and so exists before the parts that refer to it. Their
// constructors run before the migrations and cannot count on the tables.
Store::Store(const std::string& path, int64_t tokenLifetime)
    : db(path), accounts(db, tokenLifetime), tree(db), content(db), runs(db) {
  applyMigrations(db);
}

Result<Store::CreatedTopic> Store::createTopic(int64_t userId, const std::string& name,
                                               const std::string& icon,
                                               std::optional<int64_t> parentId, int64_t now) {
  auto scope = db.change();
  auto id = TopicTree::insert(scope, userId, name, icon, parentId, now);
  if (!id) return std::unexpected(id.error());
  CreatedTopic created{*id, std::nullopt};
  if (icon != "folder") created.runId = Runs::queueScan(scope, *id, now);
  scope.commit();
  return created;
}

Result<int64_t> Store::askQuestion(int64_t userId, int64_t topicId, const std::string& message,
                                   int64_t now) {
  auto scope = db.change();
  // Another user's topic gets the same answer as a missing one, so its existence is not revealed.
  if (!topicOwnedBy(scope, userId, topicId)) return refuse(404, "Topic not found");
  // Queued first, because the stored question carries the task id made from the run's id: run 12
  // gives "task-12".
  Run run{.id = Runs::queueQuestion(scope, topicId, message, now)};
  TopicContent::addQuestion(scope, topicId, message, run.taskId(), now);
  scope.commit();
  return run.id;
}

std::optional<RunTopic> Store::beginRun(const Run& run) {
  auto scope = db.change();
  auto topic = TopicContent::startRun(scope, run.topicId);
  if (!topic) return std::nullopt;
  Runs::markRunning(scope, run.id);
  scope.commit();
  return topic;
}

bool Store::finishRun(const Run& run, const RunOutcome& outcome, int64_t now,
                      const std::function<std::string(const std::string& question)>& answerFor) {
  auto scope = db.change();
  if (!TopicContent::endScan(scope, run.topicId, now)) return false;
  if (outcome.summary)
    TopicContent::setSummary(scope, run.topicId, *outcome.summary, outcome.points);
  if (outcome.answer)
    TopicContent::addAnswer(scope, run.topicId, *outcome.answer, {{"question", run.question}},
                            run.taskId(), now);
  Runs::markDone(scope, run.id);
  // The run being finished is already marked done and so is not answered twice. The callback runs
  // while the transaction is open, so it should be quick.
  for (const auto& asked : Runs::queuedQuestions(scope, run.topicId)) {
    TopicContent::addAnswer(scope, run.topicId, answerFor(asked.question),
                            {{"question", asked.question}}, asked.taskId(), now);
    Runs::markDone(scope, asked.id);
  }
  scope.commit();
  return true;
}

void Store::failRun(const Run& run, int64_t now) {
  auto scope = db.change();
  // A failed run no longer counts as unfinished, so Runs::unfinished does not return it again.
  Runs::markFailed(scope, run.id);
  TopicContent::clearAgentLog(scope, run.topicId);
  // A failed scan leaves no message, and a deleted topic has nowhere to put one.
  if (run.kind == "chat" && topicExists(scope, run.topicId))
    TopicContent::addAnswer(
        scope, run.topicId,
        "Sorry, I could not finish researching this question. Please ask it again.",
        {{"failed", true}}, run.taskId(), now);
  scope.commit();
}

}  // namespace kestrane::devservice
