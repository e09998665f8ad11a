/*
 * Keeps the agent's runs as rows that start out queued and are moved by id to running, done or
 * failed. Functions given a Scope write inside the caller's transaction and leave the commit to
 * it, so a run's state changes together with the caller's other writes.
 */
#include "runs.h"

namespace kestrane::devservice {

namespace {

// An aggregate without GROUP BY yields one row even when the topic has no runs, so the result of
// step() needs no check.
int64_t runCount(Scope& scope, int64_t topicId) {
  auto count = scope.prepare("SELECT COUNT(*) FROM runs WHERE topic_id = ?");
  count.bindAll(topicId);
  count.step();
  return count.integer(0);
}

// Reads by position, so the order must match kRunColumns.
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
  // Topic 3 gets seed 23757 for its first run, and 23759 when one run came before.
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

int64_t Runs::queueQuestion(Scope& scope, int64_t topicId, const std::string& question,
                            int64_t now) {
  int64_t count = runCount(scope, topicId);
  // Unlike a scan's, this seed adds 1 even for the first run: topic 3 gets 23758, then 23759 after
  // one earlier run.
  scope
      .prepare(
          "INSERT INTO runs (topic_id, kind, question, state, seed, created_at) "
          "VALUES (?, 'chat', ?, 'queued', ?, ?)")
      .bindAll(topicId, question, topicId * 7919 + count + 1, now)
      .run();
  return scope.lastInsertId();
}

std::vector<Run> Runs::unfinished() {
  auto scope = db_.read();
  // Running rows count too, so a run begun but not ended is returned again.
  auto stmt =
      scope.prepare(std::string(kRunColumns) + "WHERE state IN ('queued', 'running') ORDER BY id");
  std::vector<Run> out;
  while (stmt.step()) out.push_back(readRun(stmt));
  return out;
}

// Absent for a run that is done or failed, as for an unknown id.
std::optional<Run> Runs::unfinishedById(int64_t runId) {
  auto scope = db_.read();
  auto stmt =
      scope.prepare(std::string(kRunColumns) + "WHERE id = ? AND state IN ('queued', 'running')");
  stmt.bindAll(runId);
  if (!stmt.step()) return std::nullopt;
  return readRun(stmt);
}

void Runs::markRunning(Scope& scope, int64_t runId) {
  scope.prepare("UPDATE runs SET state = 'running', attempts = attempts + 1 WHERE id = ?")
      .bindAll(runId)
      .run();
}

void Runs::markDone(Scope& scope, int64_t runId) {
  scope.prepare("UPDATE runs SET state = 'done' WHERE id = ?").bindAll(runId).run();
}

void Runs::markFailed(Scope& scope, int64_t runId) {
  scope.prepare("UPDATE runs SET state = 'failed' WHERE id = ?").bindAll(runId).run();
}

std::vector<Run> Runs::queuedQuestions(Scope& scope, int64_t topicId) {
  auto queued = scope.prepare(
      "SELECT id, question FROM runs WHERE topic_id = ? AND kind = 'chat' AND state = 'queued' "
      "ORDER BY id");
  queued.bindAll(topicId);
  // Seed and attempts stay 0 in these runs: the query leaves them out.
  std::vector<Run> questions;
  while (queued.step())
    questions.push_back(Run{queued.integer(0), topicId, "chat", queued.text(1)});
  return questions;
}

}  // namespace kestrane::devservice
