// Rescans: each round gives every topic (never a folder) new items with addresses of their own.
#include <gtest/gtest.h>

#include <set>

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
  ts.service().agent().waitIdle();
  const std::string path = "/api/topics/" + std::to_string(body(topic)["id"].get<int64_t>());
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
    EXPECT_EQ(rescans.runRound(nowSeconds()), 1) << "round " << round;
    auto after = urls();
    EXPECT_EQ(after.size(), before.size() + Rescans::kItemsPerRound) << "round " << round;
    std::set<std::string> distinct(after.begin(), after.end());
    EXPECT_EQ(distinct.size(), after.size()) << "every item has an address of its own";
    before = after;
  }
  Json folderRecord =
      body(ts.get("/api/topics/" + std::to_string(body(folder)["id"].get<int64_t>()), token));
  EXPECT_TRUE(folderRecord["news"].empty());
}
