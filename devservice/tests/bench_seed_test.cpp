// --bench-account: the benchmarks' account, seeded once, its tree and feeds served as any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_service.h"

using namespace kestrane::devservice;
using namespace kestrane::devservice::testing;

namespace {

// Every topic of a tree answer (folders left out), depth first.
void topicsOf(const Json& nodes, std::vector<Json>& out) {
  // Keeps the answer's own order, so positions in the flat list can be worked out from the folder
  // sizes. A folder without children adds nothing.
  for (const auto& node : nodes) {
    if (node.value("icon", "") == "folder")
      topicsOf(node.value("children", Json::array()), out);
    else
      out.push_back(node);
  }
}

}  // namespace

TEST(BenchAccount, TopicsInFoldersOfAHundredEachWithItsOwnItems) {
  Options options = testOptions();
  options.benchTopics = 205;
  options.benchItems = 3;
  TestService ts(options);
  std::string token = ts.signIn("Bench User", "bench@example.com");
  ASSERT_FALSE(token.empty());
  // A second account here would mean that signing in had made a new one, whose tree would not be
  // the seeded one.
  ASSERT_EQ(ts.service().store().accounts.users().size(), 1u) << "signed in to the seeded account";

  Json tree = body(ts.get("/api/tree", token));
  const Json& roots = tree["roots"];
  // Five loose topics, then folders of 100: 5 + 100 + 100.
  ASSERT_EQ(roots.size(), 7u);
  EXPECT_EQ(roots[5]["icon"], "folder");
  EXPECT_EQ(roots[5]["children"].size(), 100u);
  EXPECT_EQ(roots[6]["children"].size(), 100u);
  std::vector<Json> topics;
  topicsOf(roots, topics);
  ASSERT_EQ(topics.size(), 205u);

  std::set<std::string> urls;
  // One topic from each group: 0 is the first loose one, 104 the last in the first folder (5 + 100
  // - 1), 204 the last in the second.
  for (size_t i : {size_t{0}, size_t{104}, size_t{204}}) {
    Json record =
        body(ts.get("/api/topics/" + std::to_string(topics[i]["id"].get<int64_t>()), token));
    EXPECT_EQ(record["status"]["label"], "Monitoring") << "scanned, not researching";
    ASSERT_EQ(record["news"].size(), 3u);
    EXPECT_TRUE(record["news"][0]["title"].get<std::string>().starts_with("Story 0 "))
        << "newest first";
    for (const auto& item : record["news"])
      urls.insert(item["sources"][0]["url"].get<std::string>());
  }
  // Three topics with three items each; an address used twice would collapse in the set and give
  // fewer than 9.
  EXPECT_EQ(urls.size(), 9u) << "every item has an address of its own";
}

TEST(BenchAccount, SeededOnceAcrossRestarts) {
  auto db = std::filesystem::temp_directory_path() /
            ("kestrane-bench-seed-test-" + std::to_string(getpid()) + ".sqlite3");
  // A leftover file under the same process id would count as an earlier start.
  std::filesystem::remove(db);
  Options options = testOptions();
  // The data has to outlive the first TestService, so that the second start finds it already
  // seeded.
  options.dbPath = db.string();
  options.benchTopics = 2;
  options.benchItems = 1;
  // Each pass destroys its service before the next opens the same file. Seeding again would leave
  // 4 roots on the second start instead of 2.
  for (int start = 0; start < 2; ++start) {
    TestService ts(options);
    std::string token = ts.signIn("Bench User", "bench@example.com");
    EXPECT_EQ(body(ts.get("/api/tree", token))["roots"].size(), 2u) << "start " << start;
  }
  // SQLite may keep a write-ahead log and a shared-memory file beside the database.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}
