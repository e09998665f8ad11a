// A topic's content: the record the topic page reads, the conversation, the stored search
// progress, calendar events, and the changes the agent makes while it runs.
#include <algorithm>

#include "store.h"
#include "time_text.h"

namespace kestrane::devservice {

namespace {

// Parses without exceptions, so one unreadable column, an empty one included, gives the fallback
// instead of failing the whole answer. Valid JSON of another kind than the fallback is passed
// through unchanged.
Json parsedOr(const std::string& text, Json fallback) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? fallback : value;
}

}  // namespace

// Takes no lock itself: the callers here already hold mutex_, and those that write next call it
// inside their transaction so that the answer still holds when they do.
bool Store::topicExists(int64_t topicId) {
  auto stmt = db_.prepare("SELECT 1 FROM topics WHERE id = ?");
  stmt.bindAll(topicId);
  return stmt.step();
}

// Builds the whole page record under one lock, so that its status, counts and news belong to the
// same moment. The user id is part of the query: another user's topic gives the same 404 as one
// that does not exist.
Result<Json> Store::topicRecord(int64_t userId, int64_t id, int64_t now) {
  std::lock_guard lock(mutex_);
  auto topic = db_.prepare(
      "SELECT name, icon, expected_info, summary_text, summary_points, agent_log, last_scan_at, "
      "parent_id FROM topics WHERE id = ? AND user_id = ?");
  topic.bindAll(id, userId);
  if (!topic.step()) return refuse(404, "Topic not found");

  // Runs of either kind count, so a queued chat question shows the topic as researching just as a
  // scan does.
  auto running = db_.prepare(
      "SELECT 1 FROM runs WHERE topic_id = ? AND state IN ('queued', 'running') LIMIT 1");
  running.bindAll(id);
  bool researching = running.step();
  // last_scan_at stays null until a run finishes; that null is what later reads as "Never".
  bool scanned = !topic.isNull(6);
  bool folder = topic.text(1) == "folder";

  auto insights =
      db_.prepare("SELECT COUNT(*) FROM feed_items WHERE topic_id = ? AND added_at >= ?");
  // Counts by the time an item was stored, not published, over the last 86400 seconds (one day).
  // An old article found an hour ago counts, and the number may exceed the 100 items listed below.
  insights.bindAll(id, now - 86400);
  insights.step();

  Json news = Json::array();
  auto items = db_.prepare(
      "SELECT id, published_at, title, summary, sources, tags FROM feed_items WHERE topic_id = ? "
      "ORDER BY published_at DESC, id DESC LIMIT 100");
  items.bindAll(id);
  while (items.step()) {
    news.push_back({{"id", items.integer(0)},
                    {"time", feedTime(items.integer(1), now)},
                    {"title", items.text(2)},
                    {"summary", items.text(3)},
                    {"sources", parsedOr(items.text(4), Json::array())},
                    {"tags", parsedOr(items.text(5), Json::array())}});
  }

  // The order of the tests is the priority: a running folder is "Researching", and an idle folder
  // is "Folder" even when it has been scanned.
  std::string label = researching ? "Researching"
                      : folder    ? "Folder"
                      : scanned   ? "Monitoring"
                                  : "Waiting";
  Json record = {
      {"id", id},
      {"name", topic.text(0)},
      {"icon", topic.text(1)},
      {"parent_id", topic.isNull(7) ? Json(nullptr) : Json(topic.integer(7))},
      {"breadcrumbs", breadcrumbs(id)},
      {"intent", {{"expected_info", topic.text(2)}}},
      {"status", {{"active", researching || scanned}, {"label", label}}},
      {"insights", insights.integer(0)},
      {"lastScan", scanned ? ageText(topic.integer(6), now) : "Never"},
      {"executiveSummary",
       {{"text", topic.text(3)},
        {"points", parsedOr(topic.text(4), Json::array())},
        {"agent_log", parsedOr(topic.text(5), Json::array())}}},
      {"news", std::move(news)},
  };
  return record;
}

// Pages run from the oldest message on: limit 20 with offset 20 gives the 21st to the 40th.
// Ordering by id keeps messages written within the same second in the order they were added.
Result<Json> Store::conversation(int64_t userId, int64_t id, int64_t limit, int64_t offset) {
  std::lock_guard lock(mutex_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  auto stmt = db_.prepare(
      "SELECT id, role, content, metadata, task_id, created_at FROM messages WHERE topic_id = ? "
      "ORDER BY id LIMIT ? OFFSET ?");
  stmt.bindAll(id, limit, offset);
  Json out = Json::array();
  while (stmt.step()) {
    out.push_back({{"id", stmt.integer(0)},
                   {"role", stmt.text(1)},
                   {"content", stmt.text(2)},
                   {"metadata", parsedOr(stmt.text(3), Json::object())},
                   {"task_id", stmt.isNull(4) ? Json(nullptr) : Json(stmt.text(4))},
                   {"created_at", isoUtc(stmt.integer(5))}});
  }
  return out;
}

Result<void> Store::clearConversation(int64_t userId, int64_t id) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  // Only messages are deleted. The topic's runs stay, so a question still being researched can add
  // its answer to the emptied conversation.
  db_.prepare("DELETE FROM messages WHERE topic_id = ?").bindAll(id).run();
  tx.commit();
  return {};
}

Result<Json> Store::searchProgress(int64_t userId, int64_t id) {
  std::lock_guard lock(mutex_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  // Ordered by id, the searches appear in the order addSearch made them. beginRun deletes the
  // rows, so they belong to the latest run that started.
  auto stmt = db_.prepare(
      "SELECT query, status, articles, done_urls, urls_to_crawl FROM search_progress "
      "WHERE topic_id = ? ORDER BY id");
  stmt.bindAll(id);
  Json out = Json::array();
  while (stmt.step()) {
    out.push_back({{"query", stmt.text(0)},
                   {"status", stmt.text(1)},
                   {"articles", parsedOr(stmt.text(2), Json::array())},
                   {"done_urls", parsedOr(stmt.text(3), Json::array())},
                   {"urls_to_crawl", stmt.integer(4)}});
  }
  return out;
}

Json Store::calendarEvents(int64_t userId, int64_t now) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(
      "SELECT e.time, e.title, e.tags, t.name FROM calendar_events e "
      "JOIN topics t ON t.id = e.topic_id WHERE t.user_id = ? ORDER BY e.time, e.id");
  stmt.bindAll(userId);
  // Upcoming events first (the client lists the first few), then the past ones.
  std::string today = localText(now, "%Y-%m-%d");
  Json upcoming = Json::array(), past = Json::array();
  while (stmt.step()) {
    // The first ten characters of the time are compared as text with today's year-month-day, which
    // sorts like the date itself. An event from earlier today therefore still counts as upcoming.
    Json event = {{"time", stmt.text(0)},
                  {"title", stmt.text(1)},
                  {"topic_name", stmt.text(3)},
                  {"tags", parsedOr(stmt.text(2), Json::array())}};
    (stmt.text(0).substr(0, 10) >= today ? upcoming : past).push_back(std::move(event));
  }
  // Both groups keep the query's ascending order, so the past ones follow with the oldest first.
  for (auto& event : past) upcoming.push_back(std::move(event));
  return upcoming;
}

// Stores the question twice in one transaction: as a queued run for the agent and as the user's
// message in the conversation. Neither can exist without the other.
Result<int64_t> Store::askQuestion(int64_t userId, int64_t id, const std::string& message,
                                   int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  auto count = db_.prepare("SELECT COUNT(*) FROM runs WHERE topic_id = ?");
  count.bindAll(id);
  count.step();
  // The seed joins the topic's id with the number of its runs so far: topic 3 with two earlier
  // runs gets 3 * 7919 + 2 + 1 = 23760. Counting and inserting under one lock keeps two
  // simultaneous questions from reading the same count.
  db_.prepare(
         "INSERT INTO runs (topic_id, kind, question, state, seed, created_at) "
         "VALUES (?, 'chat', ?, 'queued', ?, ?)")
      .bindAll(id, message, id * 7919 + count.integer(0) + 1, now)
      .run();
  int64_t runId = db_.lastInsertId();
  // The message needs the run's task id, so the run is inserted first and its new id read back.
  // This object serves only taskId(); its 0 is not the seed, which is already in the row.
  Run run{runId, id, "chat", message, 0};
  db_.prepare(
         "INSERT INTO messages (topic_id, role, content, task_id, created_at) "
         "VALUES (?, 'user', ?, ?, ?)")
      .bindAll(id, message, run.taskId(), now)
      .run();
  tx.commit();
  return runId;
}

// Takes no user id and does no ownership check, unlike askQuestion; the caller has to settle that
// first. The seed follows the same rule as there.
int64_t Store::queueScan(int64_t topicId, int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  auto count = db_.prepare("SELECT COUNT(*) FROM runs WHERE topic_id = ?");
  count.bindAll(topicId);
  count.step();
  db_.prepare(
         "INSERT INTO runs (topic_id, kind, state, seed, created_at) "
         "VALUES (?, 'scan', 'queued', ?, ?)")
      .bindAll(topicId, topicId * 7919 + count.integer(0) + 1, now)
      .run();
  int64_t runId = db_.lastInsertId();
  tx.commit();
  return runId;
}

// Includes runs marked 'running': that state lasts until finishRun or failRun changes it, so a run
// cut off by a stop of the service is still found here, oldest first. The selected columns must
// stay in the order of Run's fields, here and in runById.
std::vector<Run> Store::unfinishedRuns() {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(
      "SELECT id, topic_id, kind, question, seed, attempts FROM runs "
      "WHERE state IN ('queued', 'running') ORDER BY id");
  std::vector<Run> out;
  while (stmt.step())
    out.push_back(Run{stmt.integer(0), stmt.integer(1), stmt.text(2), stmt.text(3), stmt.integer(4),
                      stmt.integer(5)});
  return out;
}

// Gives nullopt for a run that is already done or failed, not only for an unknown id. That happens
// to a queued question which finishRun answered along with another run.
std::optional<Run> Store::runById(int64_t runId) {
  std::lock_guard lock(mutex_);
  auto stmt = db_.prepare(
      "SELECT id, topic_id, kind, question, seed, attempts FROM runs WHERE id = ? "
      "AND state IN ('queued', 'running')");
  stmt.bindAll(runId);
  if (!stmt.step()) return std::nullopt;
  return Run{stmt.integer(0), stmt.integer(1), stmt.text(2),
             stmt.text(3),    stmt.integer(4), stmt.integer(5)};
}

// Collects what the agent needs to know of the topic and marks the run as started, in one
// transaction. When the topic is gone it returns nullopt before the run is touched, so that
// attempt is not counted.
std::optional<RunTopic> Store::beginRun(const Run& run) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  auto topic = db_.prepare("SELECT name FROM topics WHERE id = ?");
  topic.bindAll(run.topicId);
  if (!topic.step()) return std::nullopt;
  RunTopic out{topic.text(0), breadcrumbs(run.topicId), {}};
  auto titles = db_.prepare("SELECT title FROM feed_items WHERE topic_id = ?");
  titles.bindAll(run.topicId);
  while (titles.step()) out.feedTitles.push_back(titles.text(0));
  // The attempt is counted at the start, so one that never reaches an end counts too. The caller's
  // Run is const and keeps the older number.
  db_.prepare("UPDATE runs SET state = 'running', attempts = attempts + 1 WHERE id = ?")
      .bindAll(run.id)
      .run();
  // Searches and log lines of an earlier run, or of an earlier attempt at this one, go first, so
  // that progress starts from nothing. The log is reset to an empty array, not to empty text,
  // because appendAgentLog inserts into an array.
  db_.prepare("DELETE FROM search_progress WHERE topic_id = ?").bindAll(run.topicId).run();
  db_.prepare("UPDATE topics SET agent_log = '[]' WHERE id = ?").bindAll(run.topicId).run();
  tx.commit();
  return out;
}

bool Store::appendAgentLog(int64_t topicId, const std::string& line) {
  std::lock_guard lock(mutex_);
  // '$[#]' is the place just past the array's last element, so ["a"] with line b becomes
  // ["a","b"]. The append is a single statement, with no read and rewrite of the log in between.
  db_.prepare("UPDATE topics SET agent_log = json_insert(agent_log, '$[#]', ?) WHERE id = ?")
      .bindAll(line, topicId)
      .run();
  // No changed row means that the topic has been deleted, which tells the running agent so.
  return db_.changes() > 0;
}

// Returns the row's id, which updateSearch takes later, or 0 when the topic no longer exists.
int64_t Store::addSearch(int64_t topicId, const std::string& query) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!topicExists(topicId)) return 0;
  db_.prepare("INSERT INTO search_progress (topic_id, query, status) VALUES (?, ?, 'searching')")
      .bindAll(topicId, query)
      .run();
  int64_t id = db_.lastInsertId();
  tx.commit();
  return id;
}

// Replaces all four values and merges nothing, so the caller passes the complete lists each time.
// If the row has been deleted meanwhile, the update matches nothing and passes silently.
void Store::updateSearch(int64_t searchId, const std::string& status, const Json& articles,
                         const Json& doneUrls, int64_t urlsToCrawl) {
  std::lock_guard lock(mutex_);
  db_.prepare(
         "UPDATE search_progress SET status = ?, articles = ?, done_urls = ?, "
         "urls_to_crawl = ? WHERE id = ?")
      .bindAll(status, articles.dump(), doneUrls.dump(), urlsToCrawl, searchId)
      .run();
}

// Stores the whole batch or nothing. False means that the topic is gone; true does not promise new
// rows, since OR IGNORE skips an item that breaks a uniqueness rule and goes on with the rest.
bool Store::addFeedItems(int64_t topicId, const std::vector<FeedEntry>& items, int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!topicExists(topicId)) return false;
  auto insert = db_.prepare(
      "INSERT OR IGNORE INTO feed_items (topic_id, published_at, added_at, title, summary, "
      "sources, tags) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const auto& item : items) {
    insert.bindAll(topicId, item.publishedAt, now, item.title, item.summary, item.sources.dump(),
                   item.tags.dump());
    insert.run();
    // The statement is prepared once, and SQLite needs a reset before the next item's values can
    // be bound.
    insert.reset();
  }
  tx.commit();
  return true;
}

// Works like addFeedItems: false only for a missing topic, clashing events skipped. An empty list
// for an existing topic gives true.
bool Store::addCalendarEvents(int64_t topicId, const std::vector<CalendarEntry>& events) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!topicExists(topicId)) return false;
  auto insert = db_.prepare(
      "INSERT OR IGNORE INTO calendar_events (topic_id, time, title, tags) VALUES (?, ?, ?, ?)");
  for (const auto& event : events) {
    insert.bindAll(topicId, event.time, event.title, event.tags.dump());
    insert.run();
    insert.reset();
  }
  tx.commit();
  return true;
}

// Publishes a run's results in one transaction, so a reader sees either the old topic or the
// finished one. It also settles the chat questions that were queued for the topic in the meantime.
bool Store::finishRun(const Run& run, const RunOutcome& outcome, int64_t now,
                      const std::function<std::string(const std::string& question)>& answerFor) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // This update doubles as the check that the topic still exists: when it changes no row, nothing
  // more is written. It sets the scan time for either kind of run.
  db_.prepare("UPDATE topics SET agent_log = '[]', last_scan_at = ? WHERE id = ?")
      .bindAll(now, run.topicId)
      .run();
  if (db_.changes() == 0) return false;
  // A run without a summary leaves the topic's earlier summary and points in place.
  if (outcome.summary) {
    Json points = outcome.points;
    db_.prepare("UPDATE topics SET summary_text = ?, summary_points = ? WHERE id = ?")
        .bindAll(*outcome.summary, points.dump(), run.topicId)
        .run();
  }
  if (outcome.answer) {
    db_.prepare(
           "INSERT INTO messages (topic_id, role, content, metadata, task_id, created_at) "
           "VALUES (?, 'assistant', ?, ?, ?, ?)")
        .bindAll(run.topicId, *outcome.answer, Json{{"question", run.question}}.dump(),
                 run.taskId(), now)
        .run();
  }
  // Marked done before the query below, so that this run cannot turn up there as a queued question
  // and be answered twice.
  db_.prepare("UPDATE runs SET state = 'done' WHERE id = ?").bindAll(run.id).run();
  auto queued = db_.prepare(
      "SELECT id, question FROM runs WHERE topic_id = ? AND kind = 'chat' AND state = 'queued' "
      "ORDER BY id");
  queued.bindAll(run.topicId);
  // The questions are gathered before any is answered, because the loop below changes the state
  // the query selects by.
  std::vector<std::pair<int64_t, std::string>> questions;
  while (queued.step()) questions.emplace_back(queued.integer(0), queued.text(1));
  // With runs 6 and 7 queued while run 5 ends, both get their answers here, and runById then gives
  // nullopt for them. answerFor is called with the lock held and the transaction open, so it
  // should be quick and must not call back into the store.
  for (const auto& [id, question] : questions) {
    Run asked{id, run.topicId, "chat", question, 0};
    db_.prepare(
           "INSERT INTO messages (topic_id, role, content, metadata, task_id, created_at) "
           "VALUES (?, 'assistant', ?, ?, ?, ?)")
        .bindAll(run.topicId, answerFor(question), Json{{"question", question}}.dump(),
                 asked.taskId(), now)
        .run();
    db_.prepare("UPDATE runs SET state = 'done' WHERE id = ?").bindAll(id).run();
  }
  tx.commit();
  return true;
}

// Ends a run for good: a 'failed' run is no longer listed by unfinishedRuns. The topic's last scan
// time and summary stay as they were, and other queued questions are left waiting.
void Store::failRun(const Run& run, int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  db_.prepare("UPDATE runs SET state = 'failed' WHERE id = ?").bindAll(run.id).run();
  db_.prepare("UPDATE topics SET agent_log = '[]' WHERE id = ?").bindAll(run.topicId).run();
  // A question gets a reply even now, marked as failed in its metadata, so that the conversation
  // does not end on the user's message. A failed scan leaves no message.
  if (run.kind == "chat" && topicExists(run.topicId)) {
    db_.prepare(
           "INSERT INTO messages (topic_id, role, content, metadata, task_id, created_at) "
           "VALUES (?, 'assistant', ?, '{\"failed\":true}', ?, ?)")
        .bindAll(run.topicId,
                 "Sorry, I could not finish researching this question. Please ask it again.",
                 run.taskId(), now)
        .run();
  }
  tx.commit();
}

}  // namespace kestrane::devservice
