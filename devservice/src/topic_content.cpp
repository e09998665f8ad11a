/*
 * Stores and reads what hangs off a topic: its summary, log, feed, searches, events and messages.
 * The methods that take a user id read or clear data for that user alone, and a topic of someone
 * else gets the same 404 as a missing one. The methods that take a Scope write inside the caller's
 * change and leave the commit to it, so that several of them can take effect together; the other
 * writers open and commit their own. Lists are kept as JSON text, written with dump() and read
 * back through parsedOr.
 */
#include "topic_content.h"

#include "topic_rows.h"

namespace kestrane::devservice {

namespace {

// With exceptions turned off, the parser marks bad text as discarded, and the fallback takes its
// place, so one damaged column does not fail the whole read. Valid JSON of another type than the
// fallback is passed on unchanged.
Json parsedOr(const std::string& text, Json fallback) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? fallback : value;
}

// Keeps NULL apart from a stored 0, so a topic that was never scanned differs from one with a scan
// time.
std::optional<int64_t> optionalInteger(Statement& stmt, int column) {
  if (stmt.isNull(column)) return std::nullopt;
  return stmt.integer(column);
}

}  // namespace

// The ownership test is part of the first query, and the later queries go by topic id alone, so
// they must stay behind it. All of them share one read scope.
Result<TopicContentRow> TopicContent::topic(int64_t userId, int64_t id, int64_t now) {
  auto scope = db_.read();
  auto topic = scope.prepare(
      "SELECT name, icon, expected_info, summary_text, summary_points, agent_log, last_scan_at, "
      "parent_id FROM topics WHERE id = ? AND user_id = ?");
  topic.bindAll(id, userId);
  if (!topic.step()) return refuse(404, "Topic not found");
  TopicContentRow row;
  row.id = id;
  row.name = topic.text(0);
  row.icon = topic.text(1);
  row.expectedInfo = topic.text(2);
  row.summaryText = topic.text(3);
  row.summaryPoints = parsedOr(topic.text(4), Json::array());
  row.agentLog = parsedOr(topic.text(5), Json::array());
  row.lastScanAt = optionalInteger(topic, 6);
  row.parentId = optionalInteger(topic, 7);
  // The names end with the topic itself. This throws when the stored parents form a cycle or go
  // too deep.
  row.breadcrumbs = breadcrumbs(scope, id);

  auto running = scope.prepare(
      "SELECT 1 FROM runs WHERE topic_id = ? AND state IN ('queued', 'running') LIMIT 1");
  running.bindAll(id);
  // One row is enough, so step() itself is the answer: true when some run is queued or running.
  row.researching = running.step();

  // Counts by added_at, not published_at, so an old article found an hour ago is included. The
  // count is not held to the 100 items loaded below.
  auto insights =
      scope.prepare("SELECT COUNT(*) FROM feed_items WHERE topic_id = ? AND added_at >= ?");
  insights.bindAll(id, now - 86400);
  // COUNT(*) yields a row even when nothing matches, so the result of step() needs no check.
  insights.step();
  row.insights = insights.integer(0);

  auto items = scope.prepare(
      "SELECT id, published_at, title, summary, sources, tags FROM feed_items WHERE topic_id = ? "
      "ORDER BY published_at DESC, id DESC LIMIT 100");
  items.bindAll(id);
  while (items.step())
    row.feed.push_back(FeedEntry{items.integer(0), items.integer(1), items.text(2), items.text(3),
                                 parsedOr(items.text(4), Json::array()),
                                 parsedOr(items.text(5), Json::array())});
  return row;
}

// Messages come oldest first by id: limit 20 with offset 40 gives the 41st to the 60th. An offset
// past the end gives an empty list, not an error.
Result<std::vector<MessageRow>> TopicContent::conversation(int64_t userId, int64_t id,
                                                           int64_t limit, int64_t offset) {
  auto scope = db_.read();
  if (!topicOwnedBy(scope, userId, id)) return refuse(404, "Topic not found");
  auto stmt = scope.prepare(
      "SELECT id, role, content, metadata, task_id, created_at FROM messages WHERE topic_id = ? "
      "ORDER BY id LIMIT ? OFFSET ?");
  stmt.bindAll(id, limit, offset);
  std::vector<MessageRow> out;
  while (stmt.step())
    out.push_back(MessageRow{
        stmt.integer(0), stmt.text(1), stmt.text(2), parsedOr(stmt.text(3), Json::object()),
        stmt.isNull(4) ? std::nullopt : std::optional(stmt.text(4)), stmt.integer(5)});
  return out;
}

// Succeeds on a conversation that is already empty; only a topic that is absent or not the user's
// is refused.
Result<void> TopicContent::clearConversation(int64_t userId, int64_t id) {
  auto scope = db_.change();
  if (!topicOwnedBy(scope, userId, id)) return refuse(404, "Topic not found");
  scope.prepare("DELETE FROM messages WHERE topic_id = ?").bindAll(id).run();
  scope.commit();
  return {};
}

Result<std::vector<SearchRow>> TopicContent::searchProgress(int64_t userId, int64_t id) {
  auto scope = db_.read();
  if (!topicOwnedBy(scope, userId, id)) return refuse(404, "Topic not found");
  auto stmt = scope.prepare(
      "SELECT query, status, articles, done_urls, urls_to_crawl FROM search_progress "
      "WHERE topic_id = ? ORDER BY id");
  stmt.bindAll(id);
  std::vector<SearchRow> out;
  while (stmt.step())
    out.push_back(SearchRow{stmt.text(0), stmt.text(1), parsedOr(stmt.text(2), Json::array()),
                            parsedOr(stmt.text(3), Json::array()), stmt.integer(4)});
  return out;
}

// Needs no ownership check, since the join keeps only events whose topic belongs to the user; a
// user without events gets an empty list.
std::vector<CalendarEntry> TopicContent::calendar(int64_t userId) {
  auto scope = db_.read();
  auto stmt = scope.prepare(
      "SELECT e.time, e.title, e.tags, t.name FROM calendar_events e "
      "JOIN topics t ON t.id = e.topic_id WHERE t.user_id = ? ORDER BY e.time, e.id");
  stmt.bindAll(userId);
  std::vector<CalendarEntry> out;
  while (stmt.step())
    out.push_back(CalendarEntry{stmt.text(0), stmt.text(1), parsedOr(stmt.text(2), Json::array()),
                                stmt.text(3)});
  return out;
}

bool TopicContent::appendAgentLog(int64_t topicId, const std::string& line) {
  auto scope = db_.change();
  // '$[#]' names the place after the last array element, so SQLite appends in a single statement
  // and the log is not read and written back here: ["a"] plus b becomes ["a","b"].
  scope.prepare("UPDATE topics SET agent_log = json_insert(agent_log, '$[#]', ?) WHERE id = ?")
      .bindAll(line, topicId)
      .run();
  // changes() tells about the latest statement, so it is read before anything else runs in the
  // scope.
  bool found = scope.changes() > 0;
  scope.commit();
  return found;
}

// The returned id is what updateSearch takes later. The 0 for a deleted topic is given before
// anything is written.
int64_t TopicContent::addSearch(int64_t topicId, const std::string& query) {
  auto scope = db_.change();
  if (!topicExists(scope, topicId)) return 0;
  scope.prepare("INSERT INTO search_progress (topic_id, query, status) VALUES (?, ?, 'searching')")
      .bindAll(topicId, query)
      .run();
  int64_t id = scope.lastInsertId();
  scope.commit();
  return id;
}

// Overwrites the status, both lists and the count, so `progress` must carry the full state and not
// just what is new. Its query is not written. When startRun has removed the row meanwhile, the
// update matches nothing.
void TopicContent::updateSearch(int64_t searchId, const SearchRow& progress) {
  auto scope = db_.change();
  scope
      .prepare(
          "UPDATE search_progress SET status = ?, articles = ?, done_urls = ?, "
          "urls_to_crawl = ? WHERE id = ?")
      .bindAll(progress.status, progress.articles.dump(), progress.doneUrls.dump(),
               progress.urlsToCrawl, searchId)
      .run();
  scope.commit();
}

// All items share one scope and one commit. True means that the topic exists, not that rows were
// added: an empty list or one made up of duplicates also gives true.
bool TopicContent::addFeedItems(int64_t topicId, const std::vector<FeedEntry>& items, int64_t now) {
  auto scope = db_.change();
  if (!topicExists(scope, topicId)) return false;
  // OR IGNORE skips a row that breaks a uniqueness constraint and lets the loop go on, so a
  // repeated find does not fail the batch.
  auto insert = scope.prepare(
      "INSERT OR IGNORE INTO feed_items (topic_id, published_at, added_at, title, summary, "
      "sources, tags) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const auto& item : items) {
    insert.bindAll(topicId, item.publishedAt, now, item.title, item.summary, item.sources.dump(),
                   item.tags.dump());
    insert.run();
    // The statement is prepared once and has to be reset before it can be bound for the next item.
    insert.reset();
  }
  scope.commit();
  return true;
}

// Works like addFeedItems. The event's topicName is not stored, since calendar() takes it from the
// topics table.
bool TopicContent::addCalendarEvents(int64_t topicId, const std::vector<CalendarEntry>& events) {
  auto scope = db_.change();
  if (!topicExists(scope, topicId)) return false;
  auto insert = scope.prepare(
      "INSERT OR IGNORE INTO calendar_events (topic_id, time, title, tags) VALUES (?, ?, ?, ?)");
  for (const auto& event : events) {
    insert.bindAll(topicId, event.time, event.title, event.tags.dump());
    insert.run();
    insert.reset();
  }
  scope.commit();
  return true;
}

// The topic is looked up first, so a deleted one leaves the scope without any write.
std::optional<RunTopic> TopicContent::startRun(Scope& scope, int64_t topicId) {
  auto topic = scope.prepare("SELECT name, last_scan_at IS NULL FROM topics WHERE id = ?");
  topic.bindAll(topicId);
  if (!topic.step()) return std::nullopt;
  // `last_scan_at IS NULL` comes back as 1 or 0. It stays 1 until endScan sets the time, so a run
  // that ends without endScan leaves the next one a first run too.
  RunTopic out{topic.text(0), breadcrumbs(scope, topicId), {}, topic.integer(1) != 0};
  auto titles = scope.prepare("SELECT title FROM feed_items WHERE topic_id = ?");
  titles.bindAll(topicId);
  while (titles.step()) out.feedTitles.push_back(titles.text(0));
  scope.prepare("DELETE FROM search_progress WHERE topic_id = ?").bindAll(topicId).run();
  clearAgentLog(scope, topicId);
  return out;
}

// Log and time change in one statement, and a row count of 0 shows that the topic is gone.
bool TopicContent::endScan(Scope& scope, int64_t topicId, int64_t now) {
  scope.prepare("UPDATE topics SET agent_log = '[]', last_scan_at = ? WHERE id = ?")
      .bindAll(now, topicId)
      .run();
  return scope.changes() > 0;
}

// Leaves last_scan_at alone, which is the difference from endScan.
void TopicContent::clearAgentLog(Scope& scope, int64_t topicId) {
  scope.prepare("UPDATE topics SET agent_log = '[]' WHERE id = ?").bindAll(topicId).run();
}

// Replaces the earlier summary and points as a whole; no points are stored as an empty array.
void TopicContent::setSummary(Scope& scope, int64_t topicId, const std::string& summary,
                              const std::vector<std::string>& points) {
  scope.prepare("UPDATE topics SET summary_text = ?, summary_points = ? WHERE id = ?")
      .bindAll(summary, Json(points).dump(), topicId)
      .run();
}

// Sets no metadata, so the column keeps its default, and conversation() reads it as an empty
// object if it is not valid JSON.
void TopicContent::addQuestion(Scope& scope, int64_t topicId, const std::string& question,
                               const std::string& taskId, int64_t now) {
  scope
      .prepare(
          "INSERT INTO messages (topic_id, role, content, task_id, created_at) "
          "VALUES (?, 'user', ?, ?, ?)")
      .bindAll(topicId, question, taskId, now)
      .run();
}

void TopicContent::addAnswer(Scope& scope, int64_t topicId, const std::string& answer,
                             const Json& metadata, const std::string& taskId, int64_t now) {
  scope
      .prepare(
          "INSERT INTO messages (topic_id, role, content, metadata, task_id, created_at) "
          "VALUES (?, 'assistant', ?, ?, ?, ?)")
      .bindAll(topicId, answer, metadata.dump(), taskId, now)
      .run();
}

}  // namespace kestrane::devservice
