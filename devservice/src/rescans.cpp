/*
 * Runs a timer thread that, once per interval, adds follow-up articles from the corpus to the
 * stored topics and publishes an update for those that took them. A round lists the topics first,
 * then builds and stores the items one topic at a time, so a topic may vanish between the two
 * steps. The mutex guards the stop flag and is released during a round.
 */
#include "rescans.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "time_text.h"

namespace kestrane::devservice {

namespace {

struct TopicRef {
  int64_t id;
  std::string name;
  int64_t feedCount;
};

std::vector<TopicRef> topicsToRescan(Store& store) {
  auto scope = store.db.read();
  auto rows = scope.prepare(
      "SELECT t.id, t.name, (SELECT COUNT(*) FROM feed_items f WHERE f.topic_id = t.id) "
      "FROM topics t WHERE t.icon != 'folder' ORDER BY t.id");
  std::vector<TopicRef> topics;
  while (rows.step()) topics.push_back({rows.integer(0), rows.text(1), rows.integer(2)});
  return topics;
}

// The same article as a follow-up: a title and address of its own, found `round` items later.
Json followUpSources(const Json& sources, int64_t serial) {
  Json out = Json::array();
  for (const auto& source : sources) {
    Json copy = source;
    // A source whose url is missing or not a string is copied unchanged. With serial 7, "a"
    // becomes "a?followup=7" and "a?x=1" becomes "a?x=1&followup=7".
    if (auto url = source.find("url"); url != source.end() && url->is_string()) {
      std::string text = url->get<std::string>();
      copy["url"] = text + (text.find('?') == std::string::npos ? "?" : "&") +
                    "followup=" + std::to_string(serial);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

Rescans::Rescans(Store& store, UpdateHub& hub, const Corpus& corpus, std::chrono::seconds interval)
    : store_(store), hub_(hub), corpus_(corpus), interval_(interval) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // False means the interval passed without a stop, so a round is due; true ends the thread.
    while (!changed_.wait_for(lock, interval_, [this] { return stopping_; })) {
      lock.unlock();
      // An exception leaving the thread function would end the process; here it costs one round.
      try {
        // Tests wait for this line to know that a round has passed.
        if (int added = runRound(nowSeconds()); added > 0)
          std::cout << "kestrane-devservice: rescan added items to " << added << " topics"
                    << std::endl;
      } catch (const std::exception& error) {
        std::cerr << "kestrane-devservice: rescan failed: " << error.what() << std::endl;
      }
      lock.lock();
    }
  });
}

Rescans::~Rescans() { stop(); }

void Rescans::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Waits for a round under way to finish. The joinable test lets the destructor call this again
  // after an explicit stop.
  if (thread_.joinable()) thread_.join();
}

int Rescans::runRound(int64_t now) {
  int changed = 0;
  for (const TopicRef& topic : topicsToRescan(store_)) {
    const Theme& theme = corpus_.themeFor(topic.name);
    if (theme.items.empty()) continue;
    std::vector<FeedEntry> items;
    for (int i = 0; i < kItemsPerRound; ++i) {
      // With 10 items stored, the serials are 11 and 12; in a theme of 5 articles they pick
      // indexes 1 and 2.
      int64_t serial = topic.feedCount + i + 1;
      const CorpusItem& item = theme.items[static_cast<size_t>(serial) % theme.items.size()];
      items.push_back(FeedEntry{0, now - i * 60,
                                item.title + " (follow-up " + std::to_string(serial) + ")",
                                item.summary, followUpSources(item.sources, serial), item.tags});
    }
    // A topic deleted meanwhile takes nothing.
    if (!store_.content.addFeedItems(topic.id, items, now)) continue;
    hub_.publish(topic.id, {{"type", "feed_items_updated"}, {"count", items.size()}});
    ++changed;
  }
  return changed;
}

}  // namespace kestrane::devservice
