/*
 * Fills a database with two demo accounts, their topic trees and some calendar events, once per
 * database. The trees are constant tables that plantTree walks from top to bottom, creating each
 * entry and running its agent work to build up content. The ids it returns keep the table's order,
 * so the calendar code can address a topic by its row number. A marker row in the meta table is
 * checked first and written last.
 */
#include "demo_seed.h"

#include <stdexcept>

#include "agent.h"
#include "store.h"
#include "time_text.h"

namespace kestrane::devservice {

namespace {

struct DemoNode {
  const char* name;
  const char* icon;  // "folder" or "topic"
  // Has to be smaller than the entry's own index, because plantTree looks the parent up among the
  // ids created so far. In kFirstTree, entry 2 has parent 1 (Central Banks), whose own parent is 0
  // (Markets).
  int parent;        // index of the parent in the same list, -1 for the top level
  // Scans queued on top of the run that creating the topic already brings, so 1 means two runs
  // before any question.
  int extraScans;
  const char* question;  // asked in the topic's chat, or nullptr
};

// Folders nest two levels deep: Markets > Central Banks > topics.
constexpr DemoNode kFirstTree[] = {
    {"Markets", "folder", -1, 0, nullptr},
    {"Central Banks", "folder", 0, 0, nullptr},
    {"Eurozone Interest Rates", "topic", 1, 1, "When are the next rate decisions?"},
    {"Harbour Reserve Bank Policy", "topic", 1, 0, nullptr},
    {"Semiconductor Stocks", "topic", 0, 1, "Which sources are covering this?"},
    {"Technology", "folder", -1, 0, nullptr},
    {"AI Models", "folder", 5, 0, nullptr},
    {"Open-weight Language Models", "topic", 6, 1, "What are the main developments this week?"},
    {"Quantum Computing Startups", "topic", 5, 0, nullptr},
    {"Energy", "folder", -1, 0, nullptr},
    {"Offshore Wind Projects", "topic", 9, 1, "Summarize the main risks for the projects."},
    {"Grid Battery Storage", "topic", 9, 0, nullptr},
    {"Climate Science Research", "topic", -1, 1, nullptr},
    {"EU Digital Policy", "topic", -1, 0, "What is coming up on the calendar?"},
};

constexpr DemoNode kSecondTree[] = {
    {"Reading List", "folder", -1, 0, nullptr},
    {"Space Launch Industry", "topic", 0, 0, nullptr},
    {"Electric Vehicles", "topic", -1, 0, nullptr},
};

// When addUser yields no user, looks for an existing account with the same email and uses that, so
// a repeated seeding does not stop at an account that is already there. It throws only if neither
// way finds one.
User demoUser(Store& store, const char* name, const char* email, int64_t now) {
  if (auto user = store.accounts.addUser(name, email, now)) return *user;
  for (const auto& user : store.accounts.users())
    if (user.email == email) return user;
  throw std::runtime_error(std::string("cannot create the demo account ") + email);
}

template <size_t N>
std::vector<int64_t> plantTree(Store& store, SimulatedAgent& agent, const User& user,
                               const DemoNode (&nodes)[N], int64_t now) {
  std::vector<int64_t> ids;
  for (const auto& node : nodes) {
    std::optional<int64_t> parent;
    // Stays empty for -1, which puts the entry at the top level.
    if (node.parent >= 0) parent = ids[node.parent];
    auto created = store.createTopic(user.id, node.name, node.icon, parent, now);
    if (!created) throw std::runtime_error("demo tree: " + created.error().detail);
    ids.push_back(created->id);
    // An entry created without a run gets no scans and no question either.
    if (!created->runId) continue;
    agent.runNow(*created->runId);
    // Each scan is queued and run before the next is queued, and the question comes after them, so
    // it is asked of a topic that already has its scans behind it.
    for (int i = 0; i < node.extraScans; ++i) agent.runNow(store.runs.queueScan(created->id, now));
    if (node.question) {
      auto run = store.askQuestion(user.id, created->id, node.question, now);
      if (run) agent.runNow(*run);
    }
  }
  return ids;
}

// Needs the meta table, so the schema must be in place. The scope ends on return, which frees the
// lock before the seeding calls that need the same database.
bool seeded(Database& db) {
  auto scope = db.read();
  return scope.prepare("SELECT 1 FROM meta WHERE key = 'demo_seeded'").step();
}

void markSeeded(Database& db) {
  auto scope = db.change();
  scope.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('demo_seeded', '1')");
  scope.commit();
}

}  // namespace

void seedDemo(Store& store, SimulatedAgent& agent, int64_t now) {
  if (seeded(store.db)) return;
  User first = demoUser(store, "Avery Lindqvist", "avery.lindqvist@example.com", now);
  User second = demoUser(store, "Jonah Okafor", "jonah.okafor@example.com", now);
  auto firstIds = plantTree(store, agent, first, kFirstTree, now);
  auto secondIds = plantTree(store, agent, second, kSecondTree, now);

  // Fixed dates in this month and the next, whatever day the demo starts on.
  auto at = [&](int monthOffset, int day, int hour) {
    // For a start in April 2030, at(1, 9, 10) gives "2030-05-09 10:00".
    return localText(localMonthDay(now, monthOffset, day, hour, 0), "%Y-%m-%d %H:%M");
  };
  using nlohmann::json;
  // Builds an array holding one object, such as [{"label":"Data","color":"blue"}].
  auto tag = [](const char* label, const char* color) {
    return json::array({{{"label", label}, {"color", color}}});
  };
  // The subscripts here and below are rows of the tree tables: 2 is Eurozone Interest Rates, 10
  // Offshore Wind Projects and 7 Open-weight Language Models. Inserting a row above them shifts
  // these numbers as well as the parent indexes.
  store.content.addCalendarEvents(
      firstIds[2],
      {
          {at(0, 4, 10), "Eurostat flash inflation estimate", tag("Data", "blue")},
          {at(0, 18, 14), "Governing council press conference", tag("Policy", "purple")},
          {at(1, 9, 10), "Harbour Reserve minutes published", tag("Minutes", "gray")},
      });
  store.content.addCalendarEvents(
      firstIds[10],
      {
          {at(0, 11, 9), "Skerrow Bank wind farm grid connection", tag("Milestone", "green")},
          {at(1, 3, 11), "North Sea seabed lease auction round 6", tag("Auction", "blue")},
          {at(1, 21, 15), "Turbine supplier Q4 results call", tag("Earnings", "purple")},
      });
  store.content.addCalendarEvents(
      firstIds[7], {
                       {at(0, 25, 17), "Open model leaderboard refresh", tag("Benchmark", "gray")},
                       {at(1, 14, 9), "Lumen-3 weights release window", tag("Release", "green")},
                   });
  store.content.addCalendarEvents(
      secondIds[1],
      {
          {at(0, 20, 6), "Corvane-2 static fire test", tag("Test", "blue")},
          {at(1, 6, 5), "Corvane-2 maiden launch window opens", tag("Launch", "green")},
      });
  // Comes last, so a seeding that throws partway leaves no marker and the next call runs again.
  markSeeded(store.db);
}

}  // namespace kestrane::devservice
