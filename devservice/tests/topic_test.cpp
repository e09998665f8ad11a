// A topic's content after the simulated agent has run: record, chat, search progress, calendar.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;

namespace {

// Builds a fresh service and a signed-in account for each test, since gtest constructs the fixture
// anew every time; nothing stored by one test reaches the next.
class TopicTest : public ::testing::Test {
 protected:
  TestService ts;
  // Must stay declared after ts: members are initialised in declaration order, and signIn needs
  // the service already running.
  std::string token = ts.signIn("Ada", "ada@example.com");

  int64_t createTopic(const std::string& name) {
    auto res = ts.post("/api/topics", token, Json{{"name", name}}.dump());
    EXPECT_EQ(res->status, 201);
    // The agent works in the background after the 201, so without this wait the tests would read a
    // topic whose run is still under way.
    ts.service().agent().waitIdle();
    return body(res)["id"];
  }
  std::string path(int64_t id, const std::string& rest = "") {
    return "/api/topics/" + std::to_string(id) + rest;
  }
};

// The colours a tag may have, checked for news and calendar tags alike.
const std::set<std::string> kColours = {"blue", "gray", "purple", "green"};

TEST_F(TopicTest, ResearchRunFillsTheRecord) {
  int64_t id = createTopic("Offshore Wind Projects");
  Json topic = body(ts.get(path(id), token));
  EXPECT_EQ(topic["name"], "Offshore Wind Projects");
  EXPECT_EQ(topic["breadcrumbs"], Json::array({"Offshore Wind Projects"}));
  EXPECT_TRUE(topic["status"]["active"].get<bool>());
  EXPECT_EQ(topic["status"]["label"], "Monitoring");
  EXPECT_TRUE(topic["lastScan"].is_string());
  EXPECT_GT(topic["insights"].get<int>(), 0);
  EXPECT_FALSE(topic["intent"]["expected_info"].get<std::string>().empty());

  const Json& summary = topic["executiveSummary"];
  EXPECT_NE(summary["text"].get<std::string>().find("Offshore Wind Projects"), std::string::npos);
  EXPECT_EQ(summary["points"].size(), 3u);
  EXPECT_EQ(summary["agent_log"], Json::array());  // the log lives only while a run is under way

  // ASSERT rather than EXPECT, because the loop below would pass without checking anything on an
  // empty list.
  ASSERT_GE(topic["news"].size(), 3u);
  std::set<std::string> domains;
  for (const auto& item : topic["news"]) {
    EXPECT_TRUE(item["time"].is_string());
    EXPECT_FALSE(item["title"].get<std::string>().empty());
    EXPECT_FALSE(item["summary"].get<std::string>().empty());
    ASSERT_FALSE(item["sources"].empty());
    for (const auto& source : item["sources"]) {
      EXPECT_TRUE(source["url"].get<std::string>().starts_with("https://"));
      // The domain is optional in a source. The set drops repeats, so three items from one domain
      // count as 1 and fail the check for two after the loop.
      if (source.contains("domain")) domains.insert(source["domain"]);
    }
    for (const auto& tag : item["tags"]) EXPECT_TRUE(kColours.contains(tag["color"])) << tag;
  }
  EXPECT_GE(domains.size(), 2u);

  // The stored search progress of the run: every search read to the end.
  Json progress = body(ts.get(path(id, "/search-progress"), token));
  ASSERT_EQ(progress.size(), 2u);
  for (const auto& entry : progress) {
    EXPECT_EQ(entry["status"], "content_ready");
    // The three counts must agree: an entry with 4 articles needs 4 finished URLs and
    // urls_to_crawl equal to 4.
    EXPECT_EQ(entry["articles"].size(), entry["done_urls"].size());
    EXPECT_EQ(entry["urls_to_crawl"], entry["articles"].size());
  }

  // Calendar events carry a date first, the topic's name and tags.
  Json events = body(ts.get("/api/calendar/events", token));
  ASSERT_FALSE(events.empty());
  // The whole string must match: "2025-03-07 09:30" passes, while a "T" between date and time, or
  // added seconds, fails.
  const std::regex date(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$)");
  for (const auto& event : events) {
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), date)) << event;
    EXPECT_EQ(event["topic_name"], "Offshore Wind Projects");
    for (const auto& tag : event["tags"]) EXPECT_TRUE(kColours.contains(tag["color"]));
  }
}

TEST_F(TopicTest, ChatAnswersInMarkdownAndPages) {
  int64_t id = createTopic("Eurozone Interest Rates");
  ASSERT_EQ(
      ts.post(path(id, "/chat"), token, R"({"message": "When are the next decisions?"})")->status,
      200);
  // Lets the first answer be stored before the second question is sent, which gives the order
  // question, answer, question, answer that the indexes below rely on.
  ts.service().agent().waitIdle();
  ASSERT_EQ(ts.post(path(id, "/chat"), token, R"({"message": "What happened this week?"})")->status,
            200);
  ts.service().agent().waitIdle();

  Json messages = body(ts.get(path(id, "/conversations?limit=50&offset=0"), token));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[0]["content"], "When are the next decisions?");
  EXPECT_EQ(messages[1]["role"], "assistant");
  // The question about dates is answered with a Markdown table, recognised by its Date heading;
  // the one about the week, in messages[3], with a list whose items open in bold.
  EXPECT_NE(messages[1]["content"].get<std::string>().find("| Date |"), std::string::npos);
  // The shared task_id ties an answer to the question that caused it.
  EXPECT_EQ(messages[1]["task_id"], messages[0]["task_id"]);
  EXPECT_NE(messages[3]["content"].get<std::string>().find("\n- **"), std::string::npos);
  for (const auto& message : messages) {
    EXPECT_TRUE(message["id"].is_number_integer());
    EXPECT_TRUE(message["metadata"].is_object());
    EXPECT_TRUE(message["created_at"].get<std::string>().ends_with("Z"));
  }
  EXPECT_LT(messages[0]["id"], messages[1]["id"]);

  // Of the four messages, limit 2 and offset 1 leave the middle two, so the page opens with the
  // first answer.
  Json page = body(ts.get(path(id, "/conversations?limit=2&offset=1"), token));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["id"], messages[1]["id"]);
  EXPECT_EQ(ts.get(path(id, "/conversations?limit=0"), token)->status, 422);
  EXPECT_EQ(ts.get(path(id, "/conversations?offset=x"), token)->status, 422);
  // JSON with an empty or absent message is a 422; a body that does not parse as JSON at all is a
  // 400.
  EXPECT_EQ(ts.post(path(id, "/chat"), token, R"({"message": ""})")->status, 422);
  EXPECT_EQ(ts.post(path(id, "/chat"), token, R"({"text": "hi"})")->status, 422);
  EXPECT_EQ(ts.post(path(id, "/chat"), token, "hi")->status, 400);

  EXPECT_EQ(ts.del(path(id, "/conversations"), token)->status, 200);
  // Clearing the conversation keeps the topic, so the list is then an empty array and not a 404.
  EXPECT_EQ(body(ts.get(path(id, "/conversations"), token)), Json::array());
}

TEST(Demo, SeedsTwoAccountsWithTheirOwnData) {
  Options options = testOptions();
  options.demo = true;
  TestService ts(options);
  // The accounts are read from the store and signed in with the name and email found there, so the
  // test does not depend on who the demo data names.
  auto users = ts.service().store().accounts.users();
  ASSERT_EQ(users.size(), 2u);
  std::string first = ts.signIn(users[0].name, users[0].email);
  std::string second = ts.signIn(users[1].name, users[1].email);

  Json tree = body(ts.get("/api/tree", first));
  // Folders two levels deep: a folder inside a folder, holding topics.
  const Json& inner = tree["roots"][0]["children"][0];
  EXPECT_EQ(inner["icon"], "folder");
  EXPECT_FALSE(inner["children"].empty());
  EXPECT_NE(body(ts.get("/api/tree", second)), tree);

  Json events = body(ts.get("/api/calendar/events", first));
  EXPECT_GE(events.size(), 10u);
  // Takes the first child of the inner folder as a topic; the demo data has to keep one in that
  // place, with news and a conversation, for the checks below.
  int64_t topic = inner["children"][0]["id"];
  Json record = body(ts.get("/api/topics/" + std::to_string(topic), first));
  EXPECT_GE(record["news"].size(), 5u);
  EXPECT_FALSE(
      body(ts.get("/api/topics/" + std::to_string(topic) + "/conversations", first)).empty());
}

}  // namespace
