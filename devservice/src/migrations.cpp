/*
 * Upgrades the database schema by running the SQL steps that it has not yet had. SQLite's
 * user_version counts the steps applied and so is also the index of the next one in kSteps. Each
 * pass of applyMigrations reads that number, runs one step and stores the new number in a single
 * transaction, until the count equals the size of the array. A new step therefore goes at the end,
 * with the array's size raised to match.
 */
#include "migrations.h"

#include <array>
#include <string>

namespace kestrane::devservice {

namespace {

// Each entry moves the schema from version i to i + 1. Append only; never edit a shipped step.
constexpr std::array<const char*, 2> kSteps = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  picture TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL
);
CREATE TABLE auth_codes (
  code_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  redirect_uri TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE topics (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES topics(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  icon TEXT NOT NULL,
  expected_info TEXT NOT NULL DEFAULT '',
  summary_text TEXT NOT NULL DEFAULT '',
  summary_points TEXT NOT NULL DEFAULT '[]',
  agent_log TEXT NOT NULL DEFAULT '[]',
  last_scan_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX topics_by_parent ON topics(user_id, parent_id, position);
CREATE INDEX topics_children ON topics(parent_id);
CREATE TABLE feed_items (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  published_at INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  sources TEXT NOT NULL,
  tags TEXT NOT NULL,
  UNIQUE (topic_id, title)
);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  metadata TEXT NOT NULL DEFAULT '{}',
  task_id TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX messages_by_topic ON messages(topic_id, id);
CREATE TABLE search_progress (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  query TEXT NOT NULL,
  status TEXT NOT NULL,
  articles TEXT NOT NULL DEFAULT '[]',
  done_urls TEXT NOT NULL DEFAULT '[]',
  urls_to_crawl INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX search_progress_by_topic ON search_progress(topic_id, id);
CREATE TABLE calendar_events (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  time TEXT NOT NULL,
  title TEXT NOT NULL,
  tags TEXT NOT NULL,
  UNIQUE (topic_id, title)
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  question TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  seed INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX runs_by_state ON runs(state, id);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql",
    // How often a run has been started: a run that keeps failing is ended, not retried for ever.
    R"sql(
ALTER TABLE runs ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
)sql",
};

// A database that has never been migrated reports 0, which selects the first step. The statement
// is finalized on return, before the caller changes the schema or commits.
int userVersion(Scope& scope) {
  auto stmt = scope.prepare("PRAGMA user_version");
  return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

}  // namespace

// A new database takes three passes: version 0 runs step 0 and becomes 1, version 1 runs step 1
// and becomes 2, and the third pass finds 2 and returns.
void applyMigrations(Database& db) {
  while (true) {
    // The version is read inside the write transaction, so another process starting on the same
    // file cannot apply the same step between the read and the change.
    auto scope = db.change();
    int version = userVersion(scope);
    // A version above the known steps is refused, since this program has no description of that
    // schema.
    if (version > static_cast<int>(kSteps.size()))
      throw DatabaseError("the database was written by a newer kestrane-devservice (schema " +
                          std::to_string(version) + ")");
    // Leaves the transaction uncommitted; the scope's destructor rolls it back, and nothing was
    // changed in it.
    if (version == static_cast<int>(kSteps.size())) return;
    // Goes through exec and not prepare, because a step may hold many statements and a prepared
    // statement covers only the first.
    scope.exec(kSteps[version]);
    scope.exec("PRAGMA user_version = " + std::to_string(version + 1));
    scope.commit();
  }
}

}  // namespace kestrane::devservice
