// Rescans: each round gives every topic (never a folder) new items with addresses of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "rescans.h"
#include "test_service.h"
#include "time_text.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;

TEST(Rescans, EachRoundAddsNewItemsToEveryTopic) {
  TestService ts;
  std::string token = ts.signIn("Ada", "ada@example.com");
  auto topic = ts.post("/api/topics", token, Json{{"name", "Grid Batteries"}}.dump());
  ASSERT_EQ(topic->status, 201);
  auto folder = ts.post("/api/topics", token, Json{{"name", "Energy"}, {"icon", "folder"}}.dump());
  ASSERT_EQ(folder->status, 201);
  // The new topic's own agent run has to end first; items it added later would be counted as part
  // of a round.
  ts.service().agent().waitIdle();
  const std::string path = "/api/topics/" + std::to_string(body(topic)["id"].get<int64_t>());
  // Reads the addresses through the API, as a client would see them. A multiset keeps duplicates,
  // so its size is the number of items and a repeated address can still be noticed.
  auto urls = [&] {
    std::multiset<std::string> seen;
    Json record = body(ts.get(path, token));
    for (const auto& item : record["news"])
      seen.insert(item["sources"][0]["url"].get<std::string>());
    return seen;
  };
  auto before = urls();

  // Constructed with a long interval: only the rounds run here happen.
  Rescans rescans(ts.service().store(), ts.service().hub(), Corpus::builtIn(),
                  std::chrono::hours(1));
  for (int round = 1; round <= 3; ++round) {
    // The result counts the topics that got items: 1, although the account also holds a folder.
    EXPECT_EQ(rescans.runRound(nowSeconds()), 1) << "round " << round;
    auto after = urls();
    EXPECT_EQ(after.size(), before.size() + Rescans::kItemsPerRound) << "round " << round;
    // Copying into a set drops repeats, so equal sizes prove that no address occurs twice, across
    // earlier rounds as well.
    std::set<std::string> distinct(after.begin(), after.end());
    EXPECT_EQ(distinct.size(), after.size()) << "every item has an address of its own";
    before = after;
  }
  Json folderRecord =
      body(ts.get("/api/topics/" + std::to_string(body(folder)["id"].get<int64_t>()), token));
  EXPECT_TRUE(folderRecord["news"].empty());
}

// Each topic of every account gets two follow-ups of its own theme's articles, numbered on from
// its feed's length; folders get none.
TEST(Rescans, FollowUpsOfEachTopicsOwnThemeNumberedOnFromItsFeed) {
  TestService ts;
  const Corpus& corpus = Corpus::builtIn();
  ASSERT_GE(corpus.themes().size(), 2u);
  struct Owned {
    std::string token;
    std::string name;
    int64_t id = 0;
  };
  std::string ada = ts.signIn("Ada", "ada@example.com");
  std::string eve = ts.signIn("Eve", "eve@example.com");
  // Each name starts with a keyword of the theme it should match. Ada's second topic and Eve's
  // share a theme, so the numbering is also tested for two feeds that draw on the same articles.
  std::vector<Owned> topics = {{ada, corpus.themes()[0].keywords.at(0) + " watch"},
                               {ada, corpus.themes()[1].keywords.at(0) + " watch"},
                               {eve, corpus.themes()[1].keywords.at(0) + " brief"}};
  // Guards the setup: if both names led to the same theme, the theme check below could not tell a
  // mix-up.
  ASSERT_NE(corpus.themeFor(topics[0].name).id, corpus.themeFor(topics[1].name).id);
  for (auto& topic : topics) {
    auto created = ts.post("/api/topics", topic.token, Json{{"name", topic.name}}.dump());
    ASSERT_EQ(created->status, 201);
    topic.id = body(created)["id"].get<int64_t>();
  }
  auto folder = ts.post("/api/topics", eve, Json{{"name", "Energy"}, {"icon", "folder"}}.dump());
  ASSERT_EQ(folder->status, 201);
  ts.service().agent().waitIdle();
  // Uses the token of the topic's own account, as the topics belong to two users.
  auto news = [&](const Owned& topic) {
    return body(ts.get("/api/topics/" + std::to_string(topic.id), topic.token))["news"];
  };

  Rescans rescans(ts.service().store(), ts.service().hub(), corpus, std::chrono::hours(1));
  for (int round = 1; round <= 2; ++round) {
    std::vector<Json> before;
    for (const auto& topic : topics) before.push_back(news(topic));
    // One call covers both accounts: two topics of Ada's and one of Eve's make 3, and Eve's folder
    // is not counted.
    EXPECT_EQ(rescans.runRound(nowSeconds()), 3) << "round " << round;
    for (size_t t = 0; t < topics.size(); ++t) {
      SCOPED_TRACE(topics[t].name + ", round " + std::to_string(round));
      std::set<int64_t> old;
      for (const auto& item : before[t]) old.insert(item["id"].get<int64_t>());
      std::set<int64_t> serials;
      size_t added = 0;
      for (const auto& item : news(topics[t])) {
        // Items that were there before the round are skipped, so the checks below see just what
        // this round added.
        if (old.contains(item["id"].get<int64_t>())) continue;
        ++added;
        const std::string title = item["title"];
        const std::string marker = " (follow-up ";
        // Taking the last marker splits the title into article and number: "Wind (follow-up 6)"
        // gives "Wind" and 6. The number parser stops at the closing bracket.
        size_t at = title.rfind(marker);
        ASSERT_NE(at, std::string::npos) << title;
        int64_t serial = std::stoll(title.substr(at + marker.size()));
        serials.insert(serial);
        const auto& theme = corpus.themeFor(topics[t].name).items;
        EXPECT_TRUE(std::ranges::any_of(
            theme, [&](const CorpusItem& article) { return article.title == title.substr(0, at); }))
            << title << " is not an article of the topic's theme";
        // The number in the address must match the one in the title.
        EXPECT_TRUE(item["sources"][0]["url"].get<std::string>().ends_with("followup=" +
                                                                           std::to_string(serial)))
            << item["sources"][0]["url"];
      }
      // Counted apart from the serials, because a set would hide two items with the same number.
      EXPECT_EQ(added, 2u);
      const auto count = static_cast<int64_t>(before[t].size());
      // A feed of 5 items gets numbers 6 and 7; the next round starts from 7 items and gives 8 and
      // 9.
      EXPECT_EQ(serials, (std::set<int64_t>{count + 1, count + 2}));
    }
  }
  Json folderRecord =
      body(ts.get("/api/topics/" + std::to_string(body(folder)["id"].get<int64_t>()), eve));
  EXPECT_TRUE(folderRecord["news"].empty());
}
