/*
 * Answers questions about rows of the topics table inside a scope that the caller holds. The two
 * yes/no checks only look for a row. ancestors climbs from an item to the top level in one
 * recursive query, and breadcrumbs turns that path round to get names from the top down.
 */
#include "topic_rows.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kestrane::devservice {

bool topicOwnedBy(Scope& scope, int64_t userId, int64_t id) {
  auto stmt = scope.prepare("SELECT 1 FROM topics WHERE id = ? AND user_id = ?");
  stmt.bindAll(id, userId);
  return stmt.step();
}

bool topicExists(Scope& scope, int64_t id) {
  auto stmt = scope.prepare("SELECT 1 FROM topics WHERE id = ?");
  stmt.bindAll(id);
  return stmt.step();
}

std::vector<Ancestor> ancestors(Scope& scope, int64_t id) {
  // The walk stops after kMaxTreeDepth steps whatever the table holds; a parent seen twice is a
  // cycle, which no change through the API stores.
  auto stmt = scope.prepare(
      "WITH RECURSIVE up(id, parent_id, name, depth) AS ("
      "  SELECT id, parent_id, name, 0 FROM topics WHERE id = ?"
      "  UNION ALL SELECT t.id, t.parent_id, t.name, up.depth + 1 FROM topics t"
      "  JOIN up ON t.id = up.parent_id WHERE up.depth < ?)"
      "SELECT id, name FROM up ORDER BY depth");
  // Depths 0 to 1000 can come back, which is one row more than allowed; that extra row lets the
  // loop tell a path that is too deep from one of exactly 1000.
  stmt.bindAll(id, kMaxTreeDepth);
  std::vector<Ancestor> out;
  std::set<int64_t> seen;
  while (stmt.step()) {
    if (!seen.insert(stmt.integer(0)).second || out.size() == kMaxTreeDepth)
      throw std::runtime_error("the topic tree holds a cycle above topic " + std::to_string(id));
    out.push_back(Ancestor{stmt.integer(0), stmt.text(1)});
  }
  // An unknown id gives an empty path, not an error.
  return out;
}

std::vector<std::string> breadcrumbs(Scope& scope, int64_t id) {
  std::vector<std::string> names;
  for (auto& step : ancestors(scope, id)) names.push_back(std::move(step.name));
  std::reverse(names.begin(), names.end());
  return names;
}

}  // namespace kestrane::devservice
