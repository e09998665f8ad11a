// The topic tree: folders and topics, their order and their moves.
#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "store.h"

namespace kestrane::devservice {

namespace {

// One row of the tree while it is being built. Children are indices into the node vector and not
// pointers, because the vector moves its elements as it grows.
struct Node {
  int64_t id;
  int64_t position;
  std::string name;
  std::string icon;
  std::vector<size_t> children;
};

// Writes text as a quoted JSON string, escaping only what JSON demands: quotes, backslashes and
// control characters.
void appendJsonString(std::string& out, const std::string& text) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  // The bytes must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and fall under the control character test below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Written straight into the answer's text: the tree can hold thousands of nodes.
void appendNode(std::string& out, const std::vector<Node>& nodes, size_t index) {
  // A reference will do, since the vector no longer changes while the text is written. The
  // recursion goes one call deeper for each level of folders.
  const Node& node = nodes[index];
  out += "{\"id\":";
  out += std::to_string(node.id);
  out += ",\"name\":";
  appendJsonString(out, node.name);
  out += ",\"icon\":";
  appendJsonString(out, node.icon);
  // A folder gets its array even when empty, while a plain topic without children has no such key,
  // so a reader can tell the two apart.
  if (node.icon == "folder" || !node.children.empty()) {
    out += ",\"children\":[";
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i) out += ',';
      appendNode(out, nodes, node.children[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

// The caller must already hold mutex_; checkOwner and deleteTopic both take it first.
bool Store::ownsLocked(int64_t userId, int64_t id) {
  auto stmt = db_.prepare("SELECT 1 FROM topics WHERE id = ? AND user_id = ?");
  stmt.bindAll(id, userId);
  return stmt.step();
}

// Takes the lock itself, so a method that already holds it calls ownsLocked instead.
Result<void> Store::checkOwner(int64_t userId, int64_t id) {
  std::lock_guard lock(mutex_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  return {};
}

// Gives the place after the last sibling: 0 in an empty folder, 5 after positions 0, 1 and 4. Gaps
// do no harm, because only the order counts.
int64_t Store::nextPosition(int64_t userId, std::optional<int64_t> parentId) {
  auto stmt = db_.prepare(
      "SELECT COALESCE(MAX(position), -1) + 1 FROM topics WHERE user_id = ? AND parent_id IS ?");
  // `IS` also matches NULL, so an absent parentId finds the top-level items; `=` would find none.
  stmt.bindAll(userId, parentId);
  stmt.step();
  return stmt.integer(0);
}

// Names are unique per folder and user, with the top level counting as a folder. `exceptId` keeps
// an item from clashing with itself when it is renamed or moved.
bool Store::nameTaken(int64_t userId, std::optional<int64_t> parentId, const std::string& name,
                      int64_t exceptId) {
  auto stmt = db_.prepare(
      "SELECT 1 FROM topics WHERE user_id = ? AND parent_id IS ? AND name = ? AND id != ?");
  stmt.bindAll(userId, parentId, name, exceptId);
  return stmt.step();
}

// The item has depth 0 and its top-level folder the greatest, so descending depth gives the names
// from the top down. An unknown id gives an empty list.
std::vector<std::string> Store::breadcrumbs(int64_t id) {
  std::vector<std::string> names;
  auto stmt = db_.prepare(
      "WITH RECURSIVE up(id, parent_id, name, depth) AS ("
      "  SELECT id, parent_id, name, 0 FROM topics WHERE id = ?"
      "  UNION ALL SELECT t.id, t.parent_id, t.name, up.depth + 1 FROM topics t"
      "  JOIN up ON t.id = up.parent_id)"
      "SELECT name FROM up ORDER BY depth DESC");
  stmt.bindAll(id);
  while (stmt.step()) names.push_back(stmt.text(0));
  return names;
}

// Rows are gathered under the lock; sorting and writing use only local data and run after it is
// released, so a large tree does not hold up other callers.
std::string Store::treeJson(int64_t userId) {
  std::vector<Node> nodes;
  std::vector<size_t> roots;
  {
    std::lock_guard lock(mutex_);
    auto stmt =
        db_.prepare("SELECT id, parent_id, name, icon, position FROM topics WHERE user_id = ?");
    stmt.bindAll(userId);
    std::unordered_map<int64_t, size_t> index;
    // Rows come in no set order and a child may precede its parent, so links wait here until every
    // id is in `index`.
    std::vector<std::pair<size_t, int64_t>> pending;  // child index, parent id
    while (stmt.step()) {
      size_t at = nodes.size();
      nodes.push_back(Node{stmt.integer(0), stmt.integer(4), stmt.text(2), stmt.text(3), {}});
      index.emplace(nodes.back().id, at);
      if (stmt.isNull(1))
        roots.push_back(at);
      else
        pending.emplace_back(at, stmt.integer(1));
    }
    for (auto [child, parent] : pending) {
      // A row whose parent is not among the user's rows is linked nowhere and so does not appear
      // in the answer.
      if (auto it = index.find(parent); it != index.end())
        nodes[it->second].children.push_back(child);
    }
  }
  // Stored order: by position, ties by id.
  auto byPosition = [&](size_t a, size_t b) {
    // With positions 2 and 2 for ids 7 and 4, item 4 comes first; the tie rule makes the order the
    // same on each call.
    return std::tie(nodes[a].position, nodes[a].id) < std::tie(nodes[b].position, nodes[b].id);
  };
  std::sort(roots.begin(), roots.end(), byPosition);
  for (auto& node : nodes) std::sort(node.children.begin(), node.children.end(), byPosition);
  std::string out;
  // A first guess of 64 bytes per node, 704 for ten nodes; the string still grows when names are
  // longer.
  out.reserve(64 + nodes.size() * 64);
  out += "{\"roots\":[";
  for (size_t i = 0; i < roots.size(); ++i) {
    if (i) out += ',';
    appendNode(out, nodes, roots[i]);
  }
  out += "]}";
  return out;
}

// Checks the parent, then the name, then writes the topic and, for anything but a folder, its
// first run. A refusal returns before tx.commit().
Result<Store::Created> Store::createTopic(int64_t userId, const std::string& name,
                                          const std::string& icon, std::optional<int64_t> parentId,
                                          int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (parentId) {
    auto parent = db_.prepare("SELECT icon FROM topics WHERE id = ? AND user_id = ?");
    parent.bindAll(*parentId, userId);
    if (!parent.step()) return refuse(404, "Parent folder not found");
    if (parent.text(0) != "folder") return refuse(422, "parent_id must name a folder");
  }
  // There is no row to leave out yet, hence the 0.
  if (nameTaken(userId, parentId, name, 0))
    return refuse(409, "\"" + name + "\" already exists in this folder");
  bool folder = icon == "folder";
  std::string expected = folder ? "" : "Key developments, figures and upcoming dates about " + name;
  db_.prepare(
         "INSERT INTO topics (user_id, parent_id, position, name, icon, expected_info, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bindAll(userId, parentId, nextPosition(userId, parentId), name, icon, expected, now)
      .run();
  // Read before the insert into runs below, which would replace the last id.
  Created created{db_.lastInsertId(), std::nullopt};
  if (!folder) {
    // The first scan is queued in the same transaction, so the topic and its run are stored
    // together. A folder gets no run and its runId stays empty.
    db_.prepare(
           "INSERT INTO runs (topic_id, kind, state, seed, created_at) "
           "VALUES (?, 'scan', 'queued', ?, ?)")
        .bindAll(created.id, created.id * 7919, now)
        .run();
    created.runId = db_.lastInsertId();
  }
  tx.commit();
  return created;
}

// Either part may be left out. A parent that is given without an id moves the item to the top
// level, while one that is not given leaves it where it is.
Result<void> Store::updateTopic(int64_t userId, int64_t id, const std::optional<std::string>& name,
                                const TopicParent& parent) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  auto current = db_.prepare("SELECT parent_id, name FROM topics WHERE id = ? AND user_id = ?");
  current.bindAll(id, userId);
  if (!current.step()) return refuse(404, "Topic not found");
  std::optional<int64_t> parentId;
  if (!current.isNull(0)) parentId = current.integer(0);
  std::string newName = name.value_or(current.text(1));
  // From here on newName and newParent describe the item as it will be, and the name check below
  // needs both.
  std::optional<int64_t> newParent = parent.given ? parent.id : parentId;

  if (parent.given && newParent) {
    auto target = db_.prepare("SELECT icon FROM topics WHERE id = ? AND user_id = ?");
    target.bindAll(*newParent, userId);
    if (!target.step()) return refuse(404, "Parent folder not found");
    if (target.text(0) != "folder") return refuse(422, "parent_id must name a folder");
    // The new parent must not be the item itself or lie inside it.
    auto inside = db_.prepare(
        "WITH RECURSIVE up(id, parent_id) AS ("
        "  SELECT id, parent_id FROM topics WHERE id = ?"
        "  UNION ALL SELECT t.id, t.parent_id FROM topics t JOIN up ON t.id = up.parent_id)"
        "SELECT 1 FROM up WHERE id = ?");
    // The walk climbs from the target: to move 5 into 9, which lies in 5, it meets 9 and then 5,
    // and is refused. It starts at the target itself, which covers a move of an item into itself.
    inside.bindAll(*newParent, id);
    if (inside.step()) return refuse(422, "A folder cannot be moved into itself or its subfolders");
  }
  // Looks in the destination folder, so a move without a new name can also be refused.
  if (nameTaken(userId, newParent, newName, id))
    return refuse(409, "\"" + newName + "\" already exists in this folder");
  if (parent.given) {
    // The item goes to the end of the folder, even when the given parent is the one it already
    // has.
    db_.prepare("UPDATE topics SET parent_id = ?, position = ? WHERE id = ?")
        .bindAll(newParent, nextPosition(userId, newParent), id)
        .run();
  }
  if (name) db_.prepare("UPDATE topics SET name = ? WHERE id = ?").bindAll(newName, id).run();
  tx.commit();
  return {};
}

// Makes the listed items the first children of the parent, in the order given, and brings in those
// that now lie elsewhere. Everything is checked before the first UPDATE.
Result<void> Store::reorderTopics(int64_t userId, const std::vector<int64_t>& ids,
                                  std::optional<int64_t> parentId) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // A set drops repeats, so a smaller size betrays one; a repeated id would otherwise be given two
  // positions.
  if (std::set<int64_t>(ids.begin(), ids.end()).size() != ids.size())
    return refuse(422, "topic_ids lists an item twice");
  if (parentId) {
    auto target = db_.prepare("SELECT icon FROM topics WHERE id = ? AND user_id = ?");
    target.bindAll(*parentId, userId);
    if (!target.step()) return refuse(404, "Parent folder not found");
    if (target.text(0) != "folder") return refuse(422, "parent_id must name a folder");
  }
  // Ancestors of the parent (itself included) cannot become its children.
  std::set<int64_t> ancestors;
  // At the top level the set stays empty, as no item can end up inside itself there.
  if (parentId) {
    auto up = db_.prepare(
        "WITH RECURSIVE up(id, parent_id) AS ("
        "  SELECT id, parent_id FROM topics WHERE id = ?"
        "  UNION ALL SELECT t.id, t.parent_id FROM topics t JOIN up ON t.id = up.parent_id)"
        "SELECT id FROM up");
    up.bindAll(*parentId);
    while (up.step()) ancestors.insert(up.integer(0));
  }
  // Collects the names of the whole future folder, so a clash is found among the listed items as
  // well as with those that stay.
  std::set<std::string> names;
  for (int64_t id : ids) {
    auto item = db_.prepare("SELECT name FROM topics WHERE id = ? AND user_id = ?");
    item.bindAll(id, userId);
    if (!item.step()) return refuse(404, "Topic " + std::to_string(id) + " not found");
    if (ancestors.contains(id))
      return refuse(422, "A folder cannot be moved into itself or its subfolders");
    std::string name = item.text(0);
    if (!names.insert(name).second)
      return refuse(409, "\"" + name + "\" already exists in this folder");
  }
  // Children not listed keep their order after the listed ones.
  std::vector<int64_t> order = ids;
  auto rest = db_.prepare(
      "SELECT id, name FROM topics WHERE user_id = ? AND parent_id IS ? ORDER BY position, id");
  rest.bindAll(userId, parentId);
  while (rest.step()) {
    int64_t id = rest.integer(0);
    // Listed children have their place and their name recorded already; without this skip they
    // would clash with themselves.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    if (!names.insert(rest.text(1)).second)
      return refuse(409, "\"" + rest.text(1) + "\" already exists in this folder");
    order.push_back(id);
  }
  auto move = db_.prepare("UPDATE topics SET parent_id = ?, position = ? WHERE id = ?");
  // Positions are numbered afresh from 0. For children 1, 2, 3 and ids {3, 1}, the order is 3, 1,
  // 2 with positions 0, 1, 2.
  for (size_t i = 0; i < order.size(); ++i) {
    move.bindAll(parentId, static_cast<int64_t>(i), order[i]);
    move.run();
    move.reset();
  }
  tx.commit();
  return {};
}

// The DELETE goes by id alone, so the ownership check has to come first.
Result<void> Store::deleteTopic(int64_t userId, int64_t id) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!ownsLocked(userId, id)) return refuse(404, "Topic not found");
  db_.prepare("DELETE FROM topics WHERE id = ?").bindAll(id).run();
  tx.commit();
  return {};
}

}  // namespace kestrane::devservice
