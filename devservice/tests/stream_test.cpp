// The topic update stream: framing, event order, several streams, joining mid-run, no_update.
#include <gtest/gtest.h>

#include <condition_variable>

#include "api_records.h"
#include "store.h"
#include "test_service.h"
#include "time_text.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;
using namespace std::chrono_literals;

namespace {

// Reads one update stream on its own thread and keeps the raw text and the parsed events.
class StreamReader {
 public:
  // The topic and token are copied into the thread's lambda, since the caller's string may be gone
  // while the stream is still open. The lambda also holds `this`, so the reader must stay in place
  // until its destructor has joined the thread.
  StreamReader(const TestService& ts, int64_t topic, const std::string& token)
      : client_("127.0.0.1", ts.port()) {
    // Longer than the 15 s keep-alive, so a quiet but healthy stream does not time out on the
    // reading side.
    client_.set_read_timeout(20, 0);
    thread_ = std::thread([this, topic, token] {
      auto res = client_.Get(
          "/api/topics/" + std::to_string(topic) + "/updates",
          httplib::Headers{{"Authorization", "Bearer " + token}},
          [this](const httplib::Response& response) {
            // This handler runs once the headers are in and before any body data, so waitStarted
            // can return while the stream is still silent.
            std::lock_guard lock(mutex_);
            status_ = response.status;
            contentType_ = response.get_header_value("Content-Type");
            changed_.notify_all();
            return true;
          },
          [this](const char* data, size_t length) {
            std::lock_guard lock(mutex_);
            raw_.append(data, length);
            size_t end;
            // Network chunks need not line up with events. If one chunk ends in `data:
            // {"type":"ph` and the next brings `ase"}` and the blank line, the first pass finds
            // nothing and leaves parsed_ alone; the second finds the whole block. The loop handles
            // several events arriving in one chunk.
            while ((end = raw_.find("\n\n", parsed_)) != std::string::npos) {
              std::string block = raw_.substr(parsed_, end - parsed_);
              parsed_ = end + 2;
              // The 6 is the length of "data: ". Any other block is stepped over without becoming
              // an event, but it stays in raw_ for tests that check the exact text.
              if (block.starts_with("data: ")) events_.push_back(Json::parse(block.substr(6)));
            }
            changed_.notify_all();
            // Returning false makes the client abandon the request, which is how the destructor
            // ends a stream that is still sending.
            return !stop_;
          });
      // Reached however the request ended: the service finished the body, the connection failed,
      // or the reader was stopped. Without this flag the wait methods would sit out their full
      // limit.
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    {
      // The lock must be released before the join, because the reading thread takes the same mutex
      // to set ended_. Setting stop_ ends the request at the next chunk, and client_.stop() breaks
      // off a read that is waiting for data.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    client_.stop();
    thread_.join();
  }

  // Waits until an event of the type has arrived (or the stream ended); true when it did.
  bool waitFor(const std::string& type, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    // The wait also finishes when the stream ends, so that alone does not prove the event came.
    // The second search, still under the lock, tells the two apart.
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_)
        if (event.value("type", "") == type) return true;
      return ended_;
    }) && std::any_of(events_.begin(), events_.end(), [&](const Json& e) {
             return e.value("type", "") == type;
           });
  }
  // False for a refused stream, such as a 401, without waiting the full ten seconds. It proves
  // only that the headers came, so tests also call waitForStreams before they start a run whose
  // first events matter.
  bool waitStarted() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return status_ != 0 || ended_; }) && status_ == 200;
  }
  bool waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }
  // Returns a copy, so a test can examine the events while the thread goes on adding to the list.
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::string raw() {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::string contentType() {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

 private:
  // Guards the text, events, status and flags below, which the reading thread writes and the test
  // thread reads. Each change that a waiter looks for is followed by a notify on changed_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string raw_, contentType_;
  // Offset in raw_ of the first block not yet handled; everything before it has been split into
  // events or skipped.
  size_t parsed_ = 0;
  std::vector<Json> events_;
  // Stays 0 until a response arrives, and for good if the connection fails.
  int status_ = 0;
  bool ended_ = false, stop_ = false;
  httplib::Client client_;
  std::thread thread_;
};

std::vector<std::string> types(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event["type"]);
  return out;
}

// Creating a topic starts a first run of its own. Waiting for it to finish keeps its events out of
// the streams a test opens afterwards.
int64_t createIdle(TestService& ts, const std::string& token, const std::string& name) {
  auto res = ts.post("/api/topics", token, Json{{"name", name}}.dump());
  ts.service().agent().waitIdle();
  return body(res)["id"];
}

// Waits (up to 5 s) until the service holds exactly that many streams for the topic.
bool waitForStreams(TestService& ts, int64_t topic, size_t count) {
  // 1000 tries of 5 ms make up the 5 s limit. The count must match exactly, so waiting for 0 shows
  // that a stream was released.
  for (int i = 0; i < 1000; ++i) {
    if (ts.service().hub().streamCount(topic) == count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The run is stored first, and the id that comes back is what the agent is given to work on.
void startScan(TestService& ts, int64_t topic) {
  ts.service().agent().enqueue(ts.service().store().runs.queueScan(topic, 0), topic);
}

}  // namespace

TEST(UpdateStream, ResearchRunArrivesWholeAndInOrderOnEveryStream) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Grid Battery Storage");

  StreamReader first(ts, topic, token), second(ts, topic, token);
  ASSERT_TRUE(first.waitStarted());
  ASSERT_TRUE(second.waitStarted());
  EXPECT_TRUE(first.contentType().starts_with("text/event-stream"));
  // Both streams must be registered before the run starts; one that joined later would miss the
  // opening events and the comparison below would fail.
  ASSERT_TRUE(waitForStreams(ts, topic, 2));
  startScan(ts, topic);
  ASSERT_TRUE(first.waitFor("agent_done"));
  ASSERT_TRUE(second.waitFor("agent_done"));

  auto events = first.events();
  EXPECT_EQ(events, second.events());
  // Framing: every event is one "data: <compact JSON>" line followed by a blank line.
  std::string raw = first.raw();
  size_t count = 0;
  // Counted in the raw text, so a block the reader could not split off would show up as a
  // difference from the number of parsed events.
  for (size_t at = 0; (at = raw.find("data: ", at)) != std::string::npos; at += 6) ++count;
  EXPECT_EQ(count, events.size());
  EXPECT_TRUE(raw.starts_with("data: {\"type\":\"agent_started\",\"task_id\":")) << raw;
  // The first line break is also the start of the first blank line, so the first event has no
  // break inside it.
  EXPECT_EQ(raw.find("\n\n"), raw.find('\n'));

  auto sequence = types(events);
  ASSERT_GE(sequence.size(), 10u);
  EXPECT_EQ(sequence.front(), "agent_started");
  EXPECT_EQ(sequence.back(), "agent_done");
  // The feed notice has to come just before agent_done, so a client hears of new items while it
  // still treats the run as active.
  EXPECT_EQ(sequence[sequence.size() - 2], "feed_items_updated");
  for (const char* type : {"phase", "iteration", "tool_call", "think", "search_news"})
    EXPECT_NE(std::find(sequence.begin(), sequence.end(), type), sequence.end()) << type;
  std::string task = events[0]["task_id"];
  EXPECT_FALSE(task.empty());
  for (const auto& event : events) EXPECT_EQ(event["task_id"], task) << event;

  // Each search goes searching, found, crawling, article_ready per article, content_ready.
  std::vector<std::string> statuses;
  // Carries the count from a search's "found" event to its "crawling" event. After the loop it
  // holds the last search's count, which the expected sequence uses for both searches.
  size_t articles = 0;
  for (const auto& event : events) {
    if (event["type"] != "search_news") continue;
    statuses.push_back(event["status"]);
    EXPECT_FALSE(event["query"].get<std::string>().empty());
    if (event["status"] == "found") articles = event["articles"].size();
    if (event["status"] == "crawling") {
      EXPECT_EQ(event["urls_to_crawl"], articles);
    }
    if (event["status"] == "article_ready") {
      EXPECT_TRUE(event["url"].is_string());
    }
  }
  // With three articles one search gives seven statuses: searching, found, crawling, article_ready
  // three times, content_ready. The run makes two searches, so 14 are expected, with the second
  // search starting only after the first is complete.
  std::vector<std::string> one = {"searching", "found", "crawling"};
  one.insert(one.end(), articles, "article_ready");
  one.push_back("content_ready");
  std::vector<std::string> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(statuses, both);
}

TEST(UpdateStream, ChatRunAndJoiningMidRun) {
  Options options = testOptions();
  // Slow steps keep the run going long enough for a second stream to join in the middle.
  options.agentStepMs = 30;
  options.idleStreamSeconds = 2;
  TestService ts(options);
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "EU Digital Policy");

  StreamReader early(ts, topic, token);
  ASSERT_TRUE(early.waitStarted());
  ASSERT_TRUE(waitForStreams(ts, topic, 1));
  ASSERT_EQ(ts.post("/api/topics/" + std::to_string(topic) + "/chat", token,
                    R"({"message": "What changed?"})")
                ->status,
            200);
  // Seeing a search event proves the run is under way before the late stream is opened.
  ASSERT_TRUE(early.waitFor("search_news"));

  // A stream opened while the run is under way starts with an agent_started that is no step of
  // the run (no task id): the stored log holds the run's own line.
  StreamReader late(ts, topic, token);
  ASSERT_TRUE(late.waitFor("agent_done"));
  ASSERT_TRUE(early.waitFor("agent_done"));
  auto lateEvents = late.events();
  auto earlyEvents = early.events();
  EXPECT_EQ(lateEvents.front()["type"], "agent_started");
  EXPECT_FALSE(lateEvents.front().contains("task_id"));
  EXPECT_TRUE(earlyEvents.front().contains("task_id"));
  // After its first event the late stream sees the tail of the same run.
  ASSERT_LT(lateEvents.size(), earlyEvents.size());
  // If the early stream has 12 events and the late one 5, the late stream's last 4 are compared
  // with the early stream's events 8 to 11. The size check above keeps the start of that range
  // inside the early list.
  EXPECT_TRUE(std::equal(lateEvents.begin() + 1, lateEvents.end(),
                         earlyEvents.end() - (lateEvents.size() - 1)));

  // The answer is stored by the time agent_done is sent.
  Json messages = body(ts.get("/api/topics/" + std::to_string(topic) + "/conversations", token));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["role"], "assistant");
}

TEST(UpdateStream, IdleStreamEndsWithNoUpdate) {
  Options options = testOptions();
  options.idleStreamSeconds = 1;
  TestService ts(options);
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Quiet Topic");

  // Started before the connection is made, so the measured time covers the whole life of the
  // stream.
  auto started = std::chrono::steady_clock::now();
  StreamReader reader(ts, topic, token);
  ASSERT_TRUE(reader.waitEnded(5s));
  // The idle limit is 1 s; the lower bound of 900 ms leaves a little room for timer differences
  // while still catching a stream that ends at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
  // Compared as raw text, so anything sent besides this one event would fail the test.
  EXPECT_EQ(reader.raw(), "data: {\"type\":\"no_update\"}\n\n");
  // The stream is released once the body has ended.
  EXPECT_TRUE(waitForStreams(ts, topic, 0));

  StreamReader refused(ts, topic, "wrong-token");
  ASSERT_TRUE(refused.waitEnded(5s));
  EXPECT_EQ(refused.status(), 401);
  EXPECT_TRUE(refused.events().empty());
}

TEST(UpdateStream, QuestionAskedDuringResearchIsAnsweredByItsAgentDone) {
  Options options = testOptions();
  options.agentStepMs = 20;
  TestService ts(options);
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Semiconductor Stocks");

  StreamReader reader(ts, topic, token);
  ASSERT_TRUE(reader.waitStarted());
  ASSERT_TRUE(waitForStreams(ts, topic, 1));
  startScan(ts, topic);
  // The research must already be running when the question is posted, or this would be an ordinary
  // chat run.
  ASSERT_TRUE(reader.waitFor("search_news"));
  const std::string path = "/api/topics/" + std::to_string(topic);
  ASSERT_EQ(ts.post(path + "/chat", token, R"({"message": "Who reports on this?"})")->status, 200);

  // The client reloads the conversation at the first agent_done; the answer must be there.
  ASSERT_TRUE(reader.waitFor("agent_done"));
  // Read without waiting for the agent to go idle, since the point is what a client finds as soon
  // as the event arrives.
  Json messages = body(ts.get(path + "/conversations", token));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["role"], "assistant");
  EXPECT_NE(messages[1]["content"].get<std::string>().find("| Source |"), std::string::npos);
  ts.service().agent().waitIdle();
  // Still two messages once all queued work is finished, so the question was not answered a second
  // time by a run of its own.
  EXPECT_EQ(body(ts.get(path + "/conversations", token)).size(), 2u);
}

TEST(UpdateStream, JapaneseQuestionIsAnsweredAndEndsWithAgentDone) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Energy Markets");
  // 31 characters, 93 bytes: a cut after 80 bytes would split a character.
  const std::string question = "日本のエネルギー政策の最新の動向と今後の見通しを教えてください";
  // Each of the 31 characters takes 3 bytes. 80 bytes hold 26 whole characters (78 bytes) and 2
  // bytes of the next, so a cut there would leave invalid UTF-8. The check also catches a source
  // file saved in another encoding.
  ASSERT_EQ(question.size(), 93u);

  StreamReader reader(ts, topic, token);
  ASSERT_TRUE(reader.waitStarted());
  ASSERT_TRUE(waitForStreams(ts, topic, 1));
  const std::string path = "/api/topics/" + std::to_string(topic);
  ASSERT_EQ(ts.post(path + "/chat", token, Json{{"message", question}}.dump())->status, 200);
  ASSERT_TRUE(reader.waitFor("agent_done"));

  Json messages = body(ts.get(path + "/conversations", token));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["content"], question);
  EXPECT_EQ(messages[1]["role"], "assistant");
  Json progress = body(ts.get(path + "/search-progress", token));
  ASSERT_EQ(progress.size(), 1u);
  // The stored query must hold the topic name and the whole question, with nothing cut off.
  EXPECT_EQ(progress[0]["query"], "Energy Markets: " + question);
  EXPECT_EQ(body(ts.get(path, token))["status"]["label"], "Monitoring");
}

// What the store holds at the moment each "agent_done" is published.
struct StoredAtDone {
  // The observer fills the lists while events are published and the test reads them on its own
  // thread. Both lists get one entry per agent_done, so the same index refers to the same run.
  std::mutex mutex;
  std::vector<Json> records, conversations;
};

TEST(UpdateStream, ResultsAreStoredBeforeAgentDoneIsPublished) {
  // Declared before the service so that it is destroyed after it; the observer keeps a reference
  // to it.
  StoredAtDone seen;
  Options options = testOptions();
  options.agentStepMs = 10;
  TestService ts(options);
  std::string token = ts.signIn("Ada", "ada@example.com");
  const int64_t userId = ts.service().store().accounts.users().front().id;
  // Installed before the topic is created, because the topic's first run is the research run to be
  // observed. The store is read inside the callback, which captures its contents at the moment of
  // publishing rather than some time later.
  ts.service().hub().setObserver([&](int64_t topicId, const nlohmann::ordered_json& event) {
    if (event.value("type", "") != "agent_done") return;
    const int64_t now = nowSeconds();
    auto topic = ts.service().store().content.topic(userId, topicId, now);
    auto messages = ts.service().store().content.conversation(userId, topicId, 50, 0);
    std::lock_guard lock(seen.mutex);
    // A missing topic is recorded as null instead of being skipped, which keeps the two lists
    // aligned.
    seen.records.push_back(topic ? topicRecord(*topic, now) : Json());
    seen.conversations.push_back(messages ? conversationRecord(*messages) : Json());
  });

  int64_t topic = createIdle(ts, token, "Semiconductor Stocks");
  ASSERT_EQ(ts.post("/api/topics/" + std::to_string(topic) + "/chat", token,
                    R"({"message": "What happened this week?"})")
                ->status,
            200);
  ts.service().agent().waitIdle();
  // Removed only after the agent is idle, so the chat run's agent_done has been recorded by then.
  ts.service().hub().setObserver(nullptr);

  std::lock_guard lock(seen.mutex);
  // One entry for the research run that creating the topic started and one for the chat run, in
  // that order because createIdle waits for the first.
  ASSERT_EQ(seen.records.size(), 2u);
  // The research run: summary, points and feed are there, the run no longer counts as under way.
  const Json& scanned = seen.records[0];
  EXPECT_FALSE(scanned["executiveSummary"]["text"].get<std::string>().empty());
  EXPECT_EQ(scanned["executiveSummary"]["points"].size(), 3u);
  EXPECT_FALSE(scanned["news"].empty());
  EXPECT_EQ(scanned["status"]["label"], "Monitoring");
  // The chat run: the answer is stored.
  ASSERT_EQ(seen.conversations[1].size(), 2u);
  EXPECT_EQ(seen.conversations[1][1]["role"], "assistant");
  EXPECT_EQ(seen.records[1]["executiveSummary"]["agent_log"], Json::array());
}

TEST(UpdateStream, FailedRunEndsWithAgentDone) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Grid Battery Storage");
  StreamReader reader(ts, topic, token);
  ASSERT_TRUE(reader.waitStarted());
  ASSERT_TRUE(waitForStreams(ts, topic, 1));

  // A stored question that is not UTF-8 (as an older version could store) makes the run fail.
  int64_t run = changeDatabase(ts.service(), [&](Scope& db) {
    // The row is inserted directly to get past the chat request. The byte ff cannot occur in
    // UTF-8, and casting the blob to TEXT makes SQLite store it as text without checking it.
    db.prepare(
          "INSERT INTO runs (topic_id, kind, question, state, seed, created_at) "
          "VALUES (?, 'chat', CAST(x'e697a5ff' AS TEXT), 'queued', 1, 0)")
        .bindAll(topic)
        .run();
    // Read within the same database call as the insert, before another insert could change it.
    return db.lastInsertId();
  });
  ts.service().agent().enqueue(run, topic);
  ASSERT_TRUE(reader.waitFor("agent_done"));
  auto events = reader.events();
  // A failed run reports under its own id like any other: run 2 would end with "task-2".
  EXPECT_EQ(events.back()["task_id"], "task-" + std::to_string(run));
  ts.service().agent().waitIdle();

  const std::string path = "/api/topics/" + std::to_string(topic);
  Json record = body(ts.get(path, token));
  EXPECT_EQ(record["status"]["label"], "Monitoring");
  EXPECT_EQ(record["executiveSummary"]["agent_log"], Json::array());
  Json messages = body(ts.get(path + "/conversations", token));
  // Only the apology is listed; the question that could not be read is left out of the
  // conversation.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["role"], "assistant");
  EXPECT_NE(messages[0]["content"].get<std::string>().find("could not"), std::string::npos);
  // The next question is answered as usual.
  ASSERT_EQ(ts.post(path + "/chat", token, R"({"message": "Anything new?"})")->status, 200);
  ts.service().agent().waitIdle();
  // The apology plus the new question and its answer make three.
  EXPECT_EQ(body(ts.get(path + "/conversations", token)).size(), 3u);
}

TEST(UpdateStream, AGoneClientIsNoticedBeforeTheNextKeepAlive) {
  Options options = testOptions();
  // With an idle limit of 60 s the stream cannot end by itself within the 5 s that waitForStreams
  // allows, so a count of 0 must come from the closed connection.
  options.idleStreamSeconds = 60;
  TestService ts(options);
  std::string token = ts.signIn("Ada", "ada@example.com");
  int64_t topic = createIdle(ts, token, "Quiet Topic");
  {
    StreamReader reader(ts, topic, token);
    ASSERT_TRUE(reader.waitStarted());
    ASSERT_TRUE(waitForStreams(ts, topic, 1));
  }  // the client closes its connection
  // Well before the 15 s keep-alive would find out by writing.
  EXPECT_TRUE(waitForStreams(ts, topic, 0));
}

TEST(UpdateStream, FirstRunSettlesOnATitleUnlessASiblingHasIt) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  // The order matters: this topic has to own "Solar Storage" before the last one is created, whose
  // tidied title would be the same and which therefore keeps its lower-case name. createIdle lets
  // each title settle before the next topic exists.
  int64_t taken = createIdle(ts, token, "Solar Storage");
  int64_t renamed = createIdle(ts, token, "grid battery storage");
  int64_t kept = createIdle(ts, token, "solar storage");
  auto name = [&](int64_t id) {
    return body(ts.get("/api/topics/" + std::to_string(id), token))["name"].get<std::string>();
  };
  EXPECT_EQ(name(taken), "Solar Storage");
  EXPECT_EQ(name(renamed), "Grid Battery Storage");
  EXPECT_EQ(name(kept), "solar storage");
}
