/*
 * Plays the part of a research agent: it picks articles from a fixed corpus, reports progress as
 * events and stores a feed, a summary or a chat answer. Runs enter through enqueue, worker threads
 * take them in work(), and attempt() wraps execute() so that a failure ends the run; runNow takes
 * the same path on the calling thread, without pauses. mutex_ guards the queue, the busy topics
 * and the stop flag, and changed_ signals changes to them. Events are logged on the topic before
 * they are published.
 */
#include "agent.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>

#include "agent_text.h"
#include "seeded_random.h"
#include "time_text.h"
#include "unicode_text.h"

namespace kestrane::devservice {

namespace {

using Event = nlohmann::ordered_json;
// Logs an event of the run on its topic and sends it.
using Emit = std::function<void(const std::string& type, Event members)>;

// The theme's articles, those not yet in the topic's feed first, each part in an order fixed by
// the seed.
std::vector<const CorpusItem*> articlePool(const Theme& theme, const RunTopic& topic, Rng& rng) {
  // The pointers refer into theme.items, so the theme must outlive the pool.
  std::vector<const CorpusItem*> fresh, seen;
  for (const auto& item : theme.items)
    (std::find(topic.feedTitles.begin(), topic.feedTitles.end(), item.title) ==
             topic.feedTitles.end()
         ? fresh
         : seen)
        .push_back(&item);
  // Shuffles each list on its own, which keeps unseen articles in front. The draws come from the
  // run's generator, so adding or reordering draws changes what a given seed produces.
  for (auto* list : {&fresh, &seen})
    for (size_t i = list->size(); i > 1; --i) std::swap((*list)[i - 1], (*list)[rng.below(i)]);
  fresh.insert(fresh.end(), seen.begin(), seen.end());
  return fresh;
}

// One search that finds `items`: its progress stored on the topic and sent, step by step.
void search(TopicContent& content, int64_t topicId, const std::string& query,
            const std::vector<const CorpusItem*>& items, const Emit& emit) {
  // Each state is stored before its event is sent, so a page that loads the topic on an event
  // finds at least that state.
  int64_t searchId = content.addSearch(topicId, query);
  emit("search_news", {{"status", "searching"}, {"query", query}});
  nlohmann::json articles = nlohmann::json::array();
  for (const CorpusItem* item : items)
    articles.push_back({{"url", item->sources[0].value("url", "")},
                        {"title", item->title},
                        {"source", firstDomain(*item)}});
  nlohmann::json done = nlohmann::json::array();
  int64_t count = static_cast<int64_t>(articles.size());
  // The crawl count stays 0 until the "crawling" state sets it to the number of articles.
  content.updateSearch(searchId, {query, "found", articles, done, 0});
  emit("search_news", {{"status", "found"}, {"query", query}, {"articles", articles}});
  content.updateSearch(searchId, {query, "crawling", articles, done, count});
  emit("search_news", {{"status", "crawling"}, {"query", query}, {"urls_to_crawl", count}});
  for (const auto& article : articles) {
    done.push_back(article["url"]);
    content.updateSearch(searchId, {query, "article_ready", articles, done, count});
    emit("search_news", {{"status", "article_ready"}, {"query", query}, {"url", article["url"]}});
  }
  content.updateSearch(searchId, {query, "content_ready", articles, done, count});
  emit("search_news", {{"status", "content_ready"}, {"query", query}});
}

// A research run's result: the articles found join the feed (and a few events the calendar),
// then the summary and key points are written. Nothing when the topic went meanwhile.
std::optional<RunOutcome> researchOutcome(Store& store, const Run& run, const RunTopic& topic,
                                          const Theme& theme,
                                          const std::vector<const CorpusItem*>& found, Rng& rng,
                                          int64_t now, const Emit& emit) {
  std::vector<FeedEntry> items;
  for (const auto* item : found)
    items.push_back(FeedEntry{0, now - item->ageMinutes * 60 - static_cast<int64_t>(rng.below(600)),
                              item->title, item->summary, item->sources, item->tags});
  std::vector<CalendarEntry> events;
  // The emptiness test comes first, so below() is not asked for an index into an empty list.
  for (size_t i = 0; i < 2 && !theme.events.empty(); ++i) {
    const auto& event = theme.events[rng.below(theme.events.size())];
    events.push_back(CalendarEntry{eventTime(now, event), event.title, event.tags});
  }
  if (!store.content.addFeedItems(run.topicId, items, now) ||
      !store.content.addCalendarEvents(run.topicId, events))
    return std::nullopt;
  emit("feed_items_updated", {{"count", items.size()}});
  // Only a topic's first run may replace its title, and the event goes out only if the store
  // accepted the change.
  if (topic.firstRun) {
    std::string title = settledTitle(topic.name);
    if (title != topic.name && store.tree.settleTitle(run.topicId, title))
      emit("title_updated", {{"title", title}});
  }
  RunOutcome outcome;
  // Reads found[0] and found[1], so the caller must pass at least two articles; execute() passes
  // six for research.
  outcome.summary = "Latest on **" + topic.name + "**: " + found[0]->title + ". " +
                    found[0]->summary + "\n\nAlso in focus: " + found[1]->title + ".\n\n" +
                    fillTopic(theme.outlook, topic.name);
  for (size_t i = 0; i < 3 && i < found.size(); ++i) outcome.points.push_back(found[i]->title);
  return outcome;
}

}  // namespace

SimulatedAgent::SimulatedAgent(Store& store, UpdateHub& hub, const Corpus& corpus,
                               std::chrono::milliseconds step, int workers)
    : store_(store), hub_(hub), corpus_(corpus), step_(step) {
  // Threads start in the constructor body, when all members they use are already constructed. With
  // 0 workers, queued runs wait and only runNow executes anything.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

SimulatedAgent::~SimulatedAgent() { stop(); }

// Joins outside the lock, because workers need it to see the flag and leave. Queued runs are not
// started any more, and a paced run gives up after its next event. A repeated call after the
// workers are gone returns at once.
void SimulatedAgent::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void SimulatedAgent::enqueue(int64_t runId, int64_t topicId) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(runId, topicId);
  }
  // Workers, waitIdle and pauses share this condition variable, so waking just one could reach a
  // waiter that has no use for the change.
  changed_.notify_all();
}

// Requeues runs left unfinished, but ends those that have used up their attempts, so that a run
// which keeps breaking off is not restarted forever.
void SimulatedAgent::resumeUnfinished() {
  for (const Run& run : store_.runs.unfinished()) {
    if (run.attempts < kMaxAttempts) {
      enqueue(run.id, run.topicId);
      continue;
    }
    std::cerr << "kestrane-devservice: agent run " << run.id << " was started " << run.attempts
              << " times without finishing; it is ended" << std::endl;
    store_.failRun(run, nowSeconds());
  }
}

void SimulatedAgent::runNow(int64_t runId) {
  if (auto run = store_.runs.unfinishedById(runId)) attempt(runId, run->topicId, false);
}

// Exceptions stop here, since one that escaped a worker thread would terminate the process. Ending
// the run can throw as well and has its own handler, so agent_done is published in either case.
void SimulatedAgent::attempt(int64_t runId, int64_t topicId, bool paced) {
  try {
    execute(runId, paced);
    return;
  } catch (const std::exception& e) {
    std::cerr << "kestrane-devservice: agent run " << runId << " failed: " << e.what() << std::endl;
  }
  try {
    // Loads the run again: if it was finished before the exception, there is nothing left to fail.
    if (auto run = store_.runs.unfinishedById(runId)) store_.failRun(*run, nowSeconds());
  } catch (const std::exception& e) {
    std::cerr << "kestrane-devservice: agent run " << runId << " could not be ended: " << e.what()
              << std::endl;
  }
  hub_.publish(topicId, Event{{"type", "agent_done"}, {"task_id", Run{.id = runId}.taskId()}});
}

void SimulatedAgent::waitIdle() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, as a run in progress has already left it; its topic stays in
  // busyTopics_ until it ends.
  changed_.wait(lock, [&] { return stopping_ || (queue_.empty() && busyTopics_.empty()); });
}

// Takes the first queued run whose topic is not busy, so workers never run two for one topic at
// once. With (1, 7), (2, 7) and (3, 8) queued, one worker takes run 1 and the next takes run 3;
// run 2 waits for topic 7.
void SimulatedAgent::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    auto ready = queue_.end();
    changed_.wait(lock, [&] {
      ready = std::find_if(queue_.begin(), queue_.end(),
                           [&](const auto& entry) { return !busyTopics_.contains(entry.second); });
      return stopping_ || ready != queue_.end();
    });
    if (stopping_) return;
    // Copies the pair, since the erase below invalidates the iterator.
    auto [runId, topicId] = *ready;
    queue_.erase(ready);
    busyTopics_.insert(topicId);
    // The run must go on without the lock: execute() locks mutex_ itself to pause and to read the
    // stop flag.
    lock.unlock();
    attempt(runId, topicId, true);
    lock.lock();
    busyTopics_.erase(topicId);
    // Wakes workers that passed over this topic, and waitIdle.
    changed_.notify_all();
  }
}

void SimulatedAgent::execute(int64_t runId, bool paced) {
  auto run = store_.runs.unfinishedById(runId);
  if (!run) return;
  auto topic = store_.beginRun(*run);
  if (!topic) return;
  const Theme& theme = corpus_.themeFor(topic->name);
  // Seeding from the run makes its choices repeatable for the same corpus and topic state.
  Rng rng(static_cast<uint64_t>(run->seed));
  const bool chat = run->kind == "chat";
  const std::string taskId = run->taskId();
  // Turns false when the topic's log cannot be written or a paced run sees the stop flag; later
  // emits then do nothing, and the checks below return before finishRun.
  bool alive = true;

  auto pause = [&] {
    if (!paced || step_.count() == 0) return;
    std::unique_lock lock(mutex_);
    // Waits on the condition instead of sleeping, so that stop() cuts the pause short.
    changed_.wait_for(lock, step_, [&] { return stopping_; });
  };
  auto stopping = [&] {
    std::lock_guard lock(mutex_);
    return stopping_;
  };
  // Logs the event on the topic (a page opened mid-run shows the log so far), then sends it.
  auto emit = [&](const std::string& type, Event members = Event::object()) {
    if (!alive) return;
    Event event = {{"type", type}, {"task_id", taskId}};
    for (auto& [key, value] : members.items()) event[key] = value;
    if (type != "agent_done" && !store_.content.appendAgentLog(run->topicId, agentLogLine(event)))
      alive = false;
    // When the log append fails, agent_done goes out in place of the event, so listeners still
    // learn that the run is over.
    hub_.publish(run->topicId, alive ? event : Event{{"type", "agent_done"}, {"task_id", taskId}});
    if (paced && stopping()) alive = false;
    if (alive) pause();
  };

  std::vector<const CorpusItem*> pool = articlePool(theme, *topic, rng);

  emit("agent_started");
  emit("phase", {{"name", chat ? "Reading the question" : "Planning the research"}});
  emit("think",
       {{"content", fillTopic(theme.thoughts[rng.below(theme.thoughts.size())], topic->name)}});

  const int searches = chat ? 1 : 2;
  const size_t perSearch = 3;
  std::vector<const CorpusItem*> found;
  size_t firstQuery = rng.below(theme.queries.size());
  for (int s = 0; s < searches && alive; ++s) {
    // Queries go round from a random start: with three queries and firstQuery 2, the searches use
    // 2 and then 0.
    std::string query =
        chat ? topic->name + ": " + std::string(firstCharacters(run->question, 80))
             : fillTopic(theme.queries[(firstQuery + s) % theme.queries.size()], topic->name);
    emit("iteration", {{"n", s + 1}, {"max", searches}});
    emit("tool_call", {{"tool", "search_news"}, {"args", {{"query", query}, {"max_results", 4}}}});
    std::vector<const CorpusItem*> items;
    // Consecutive searches take the next three articles and wrap around: a pool of four gives 0,
    // 1, 2 and then 3, 0, 1.
    for (size_t i = 0; i < perSearch; ++i) items.push_back(pool[(s * perSearch + i) % pool.size()]);
    found.insert(found.end(), items.begin(), items.end());
    search(store_.content, run->topicId, query, items, emit);
  }

  emit("phase", {{"name", chat ? "Writing the answer" : "Updating the summary"}});
  emit("think", {{"content", chat ? "Pulling the findings together into an answer."
                                  : "Merging " + std::to_string(found.size()) +
                                        " articles into the feed and the summary."}});
  if (!alive) return;

  // One time for the whole result, so feed entries, answers and the finished run agree.
  const int64_t now = nowSeconds();
  RunOutcome outcome;
  if (chat) {
    outcome.answer = composeAnswer(topic->name, run->question, theme, found, now);
  } else {
    auto research = researchOutcome(store_, *run, *topic, theme, found, rng, now, emit);
    if (!research) {
      hub_.publish(run->topicId, Event{{"type", "agent_done"}, {"task_id", taskId}});
      return;
    }
    outcome = *std::move(research);
  }
  // Checked again because the emits in researchOutcome can also end the run.
  if (!alive) return;
  // Lets finishRun compose answers to further questions from the same articles. It captures locals
  // by reference, so it must not be kept beyond this call.
  auto answerFor = [&](const std::string& question) {
    return composeAnswer(topic->name, question, theme, found, now);
  };
  store_.finishRun(*run, outcome, now, answerFor);
  // Sent after the result is stored, so a page that reloads on agent_done finds it.
  hub_.publish(run->topicId, Event{{"type", "agent_done"}, {"task_id", taskId}});
}

}  // namespace kestrane::devservice
