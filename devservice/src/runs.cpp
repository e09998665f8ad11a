#include "runs.h"

#include <nlohmann/json.hpp>

#include "topic_tree.h"

namespace kestrane::devservice {

namespace {

int64_t runCount(Scope& scope, int64_t topicId) {
  auto count = scope.prepare("SELECT COUNT(*) FROM runs WHERE topic_id = ?");
  count.bindAll(topicId);
  count.step();
  return count.integer(0);
}

void storeAnswer(Scope& scope, const Run& run, const std::string& answer,
                 const nlohmann::json& metadata, int64_t now) {
  scope
      .prepare(
          "INSERT INTO messages (topic_id, role, content, metadata, task_id, created_at) "
          "VALUES (?, 'assistant', ?, ?, ?, ?)")
      .bindAll(run.topicId, answer, metadata.dump(), run.taskId(), now)
      .run();
}

Run readRun(Statement& stmt) {
  return Run{stmt.integer(0), stmt.integer(1), stmt.text(2),
             stmt.text(3),    stmt.integer(4), stmt.integer(5)};
}

constexpr const char* kRunColumns =
    "SELECT id, topic_id, kind, question, seed, attempts FROM runs ";

}  // namespace

int64_t Runs::queueScan(Scope& scope, int64_t topicId, int64_t now) {
  // The first run's seed follows the topic alone; later ones also how many came before.
  int64_t count = runCount(scope, topicId);
  scope
      .prepare(
          "INSERT INTO runs (topic_id, kind, state, seed, created_at) "
          "VALUES (?, 'scan', 'queued', ?, ?)")
      .bindAll(topicId, topicId * 7919 + (count ? count + 1 : 0), now)
      .run();
  return scope.lastInsertId();
}

int64_t Runs::queueScan(int64_t topicId, int64_t now) {
  auto scope = db_.change();
  int64_t runId = queueScan(scope, topicId, now);
  scope.commit();
  return runId;
}

Result<int64_t> Runs::askQuestion(int64_t userId, int64_t topicId, const std::string& message,
                                  int64_t now) {
  auto scope = db_.change();
  if (!TopicTree::owns(scope, userId, topicId)) return refuse(404, "Topic not found");
  int64_t count = runCount(scope, topicId);
  scope
      .prepare(
          "INSERT INTO runs (topic_id, kind, question, state, seed, created_at) "
          "VALUES (?, 'chat', ?, 'queued', ?, ?)")
      .bindAll(topicId, message, topicId * 7919 + count + 1, now)
      .run();
  Run run{.id = scope.lastInsertId()};
  scope
      .prepare(
          "INSERT INTO messages (topic_id, role, content, task_id, created_at) "
          "VALUES (?, 'user', ?, ?, ?)")
      .bindAll(topicId, message, run.taskId(), now)
      .run();
  scope.commit();
  return run.id;
}

std::vector<Run> Runs::unfinished() {
  auto scope = db_.read();
  auto stmt =
      scope.prepare(std::string(kRunColumns) + "WHERE state IN ('queued', 'running') ORDER BY id");
  std::vector<Run> out;
  while (stmt.step()) out.push_back(readRun(stmt));
  return out;
}

std::optional<Run> Runs::unfinishedById(int64_t runId) {
  auto scope = db_.read();
  auto stmt =
      scope.prepare(std::string(kRunColumns) + "WHERE id = ? AND state IN ('queued', 'running')");
  stmt.bindAll(runId);
  if (!stmt.step()) return std::nullopt;
  return readRun(stmt);
}

std::optional<RunTopic> Runs::begin(const Run& run) {
  auto scope = db_.change();
  auto topic = scope.prepare("SELECT name, last_scan_at IS NULL FROM topics WHERE id = ?");
  topic.bindAll(run.topicId);
  if (!topic.step()) return std::nullopt;
  RunTopic out{
      topic.text(0), TopicTree::breadcrumbs(scope, run.topicId), {}, topic.integer(1) != 0};
  auto titles = scope.prepare("SELECT title FROM feed_items WHERE topic_id = ?");
  titles.bindAll(run.topicId);
  while (titles.step()) out.feedTitles.push_back(titles.text(0));
  scope.prepare("UPDATE runs SET state = 'running', attempts = attempts + 1 WHERE id = ?")
      .bindAll(run.id)
      .run();
  scope.prepare("DELETE FROM search_progress WHERE topic_id = ?").bindAll(run.topicId).run();
  scope.prepare("UPDATE topics SET agent_log = '[]' WHERE id = ?").bindAll(run.topicId).run();
  scope.commit();
  return out;
}

bool Runs::finish(const Run& run, const RunOutcome& outcome, int64_t now,
                  const std::function<std::string(const std::string& question)>& answerFor) {
  auto scope = db_.change();
  scope.prepare("UPDATE topics SET agent_log = '[]', last_scan_at = ? WHERE id = ?")
      .bindAll(now, run.topicId)
      .run();
  if (scope.changes() == 0) return false;
  if (outcome.summary) {
    nlohmann::json points = outcome.points;
    scope.prepare("UPDATE topics SET summary_text = ?, summary_points = ? WHERE id = ?")
        .bindAll(*outcome.summary, points.dump(), run.topicId)
        .run();
  }
  if (outcome.answer) storeAnswer(scope, run, *outcome.answer, {{"question", run.question}}, now);
  scope.prepare("UPDATE runs SET state = 'done' WHERE id = ?").bindAll(run.id).run();
  auto queued = scope.prepare(
      "SELECT id, question FROM runs WHERE topic_id = ? AND kind = 'chat' AND state = 'queued' "
      "ORDER BY id");
  queued.bindAll(run.topicId);
  std::vector<Run> questions;
  while (queued.step())
    questions.push_back(Run{queued.integer(0), run.topicId, "chat", queued.text(1)});
  for (const auto& asked : questions) {
    storeAnswer(scope, asked, answerFor(asked.question), {{"question", asked.question}}, now);
    scope.prepare("UPDATE runs SET state = 'done' WHERE id = ?").bindAll(asked.id).run();
  }
  scope.commit();
  return true;
}

void Runs::fail(const Run& run, int64_t now) {
  auto scope = db_.change();
  scope.prepare("UPDATE runs SET state = 'failed' WHERE id = ?").bindAll(run.id).run();
  scope.prepare("UPDATE topics SET agent_log = '[]' WHERE id = ?").bindAll(run.topicId).run();
  if (run.kind == "chat" && TopicTree::exists(scope, run.topicId))
    storeAnswer(scope, run,
                "Sorry, I could not finish researching this question. Please ask it again.",
                {{"failed", true}}, now);
  scope.commit();
}

}  // namespace kestrane::devservice
