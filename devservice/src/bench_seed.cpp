/*
 * Fills the store with one account whose topics and feed items follow a fixed pattern, for
 * measuring with a chosen amount of data. A mark in `meta` makes later calls return at once, even
 * with other sizes. The user is added first because the topic rows need its id; the topics, items
 * and mark are then written through one change scope and committed together.
 */
#include "bench_seed.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "store.h"

namespace kestrane::devservice {

namespace {

constexpr int kLooseTopics = 5;
constexpr int kTopicsPerFolder = 100;

const char* const kTags[][2] = {
    {"Markets", "blue"}, {"Research", "gray"}, {"Policy", "purple"}, {"Launch", "green"}};

}  // namespace

void seedBenchAccount(Store& store, int topics, int items, int64_t now) {
  {
    // The inner block closes the read scope before the writes begin.
    auto scope = store.db.read();
    if (scope.prepare("SELECT 1 FROM meta WHERE key = 'bench_seeded'").step()) return;
  }
  auto user = store.accounts.addUser("Bench User", "bench@example.com", now);
  if (!user) throw std::runtime_error("bench account: " + user.error().detail);
  auto scope = store.db.change();
  auto addNode = scope.prepare(
      "INSERT INTO topics (user_id, parent_id, position, name, icon, summary_text, summary_points, "
      "last_scan_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto addItem = scope.prepare(
      "INSERT INTO feed_items (topic_id, published_at, added_at, title, summary, sources, tags) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  auto node = [&](std::optional<int64_t> parent, int position, const std::string& name,
                  bool folder) {
    // Folders keep these defaults: no scan time, no summary and an empty list of points.
    std::optional<int64_t> scanned;
    std::string summary, points = "[]";
    if (!folder) {
      scanned = now;
      summary = "What the agent found this week about " + name + ".";
      points = nlohmann::json::array({"The main development", "What comes next"}).dump();
    }
    addNode.bindAll(user->id, parent, position, name, folder ? "folder" : "topic", summary, points,
                    scanned, now);
    addNode.run();
    // The statement is prepared once and reset after a run so that the next row can be bound.
    addNode.reset();
    return scope.lastInsertId();
  };
  auto topic = [&](std::optional<int64_t> parent, int position, int serial) {
    std::string name = "Topic " + std::to_string(serial) + " on a subject of ordinary length";
    int64_t id = node(parent, position, name, false);
    for (int i = 0; i < items; ++i) {
      // Spreads stories over 40 sites: topic 3, item 5 gives (21 + 5) % 40 = 26. Its tag is number
      // (3 + 5) % 4 = 0, "Markets".
      int site = (serial * 7 + i) % 40;
      std::string domain = "news" + std::to_string(site) + ".example.com";
      nlohmann::json sources = nlohmann::json::array(
          {{{"url", "https://" + domain + "/" + std::to_string(serial) + "/" + std::to_string(i)},
            {"domain", domain}}});
      const auto& tag = kTags[(serial + i) % 4];
      nlohmann::json tags = nlohmann::json::array({{{"label", tag[0]}, {"color", tag[1]}}});
      // Stories lie ten minutes apart going back from `now`, so item 6 is an hour old.
      int64_t published = now - static_cast<int64_t>(i) * 600;
      addItem.bindAll(id, published, published,
                      "Story " + std::to_string(i) + " of topic " + std::to_string(serial) +
                          ": a headline of the usual length about what happened",
                      "A summary of two sentences, as the agent writes one for each item. It says "
                      "what happened and why it matters.",
                      sources.dump(), tags.dump());
      addItem.run();
      addItem.reset();
    }
  };
  int serial = 0, position = 0;
  for (; serial < topics && serial < kLooseTopics; ++serial)
    topic(std::nullopt, position++, serial);
  // `serial` runs on across folders while positions inside a folder restart at 0. With 250 topics,
  // 5 are loose and three folders take 100, 100 and 45; with 5 or fewer, no folder is made.
  for (int f = 0; serial < topics; ++f) {
    int64_t folder = node(std::nullopt, position++, "Folder " + std::to_string(f), true);
    for (int t = 0; t < kTopicsPerFolder && serial < topics; ++t, ++serial)
      topic(folder, t, serial);
  }
  // Written last and in the same scope as the rows, so the mark is committed only along with the
  // complete data.
  scope.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('bench_seeded', '1')");
  scope.commit();
}

}  // namespace kestrane::devservice
