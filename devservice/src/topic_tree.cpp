/*
 * Keeps each user's folders and topics as rows with a parent and a position, and checks every
 * change against the stored tree before writing. The shared rules are that a parent is one of the
 * user's folders, that names are unique within a folder, and that no folder ends up inside itself.
 * Methods that open their own change scope commit as the last step, so a refusal returns before
 * the commit. insert works in the caller's scope and leaves the commit to it.
 */
#include "topic_tree.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace kestrane::devservice {

namespace {

// A parent given by id must be one of the user's folders.
Result<void> checkParentFolder(Scope& scope, int64_t userId, std::optional<int64_t> parentId) {
  // No parent means the top level, which needs no check.
  if (!parentId) return {};
  auto parent = scope.prepare("SELECT icon FROM topics WHERE id = ? AND user_id = ?");
  parent.bindAll(*parentId, userId);
  // Someone else's folder gets the same 404 as a missing one; 422 is kept for an own item that is
  // not a folder.
  if (!parent.step()) return refuse(404, "Parent folder not found");
  if (parent.text(0) != "folder") return refuse(422, "parent_id must name a folder");
  return {};
}

// One more than the highest position among the siblings; -1 stands in for an empty folder, so its
// first item gets 0.
int64_t nextPosition(Scope& scope, int64_t userId, std::optional<int64_t> parentId) {
  auto stmt = scope.prepare(
      "SELECT COALESCE(MAX(position), -1) + 1 FROM topics WHERE user_id = ? AND parent_id IS ?");
  // An absent parentId is bound as NULL, which `IS` matches, so top-level items are counted as
  // siblings of each other.
  stmt.bindAll(userId, parentId);
  stmt.step();
  return stmt.integer(0);
}

// Pass the item's own id as `exceptId` when it is already stored, or it would count as its own
// rival; insert passes 0.
bool nameTaken(Scope& scope, int64_t userId, std::optional<int64_t> parentId,
               const std::string& name, int64_t exceptId) {
  auto stmt = scope.prepare(
      "SELECT 1 FROM topics WHERE user_id = ? AND parent_id IS ? AND name = ? AND id != ?");
  stmt.bindAll(userId, parentId, name, exceptId);
  return stmt.step();
}

ServiceError nameExists(const std::string& name) {
  return {409, "\"" + name + "\" already exists in this folder"};
}

constexpr const char* kIntoItself = "A folder cannot be moved into itself or its subfolders";

}  // namespace

Result<void> TopicTree::checkOwner(int64_t userId, int64_t id) {
  auto scope = db_.read();
  if (!topicOwnedBy(scope, userId, id)) return refuse(404, "Topic not found");
  return {};
}

// Returns one flat vector of nodes, with roots and children as indices into it. The sorts below
// reorder only those index lists; moving the nodes themselves would break every link.
TreeNodes TopicTree::nodes(int64_t userId) {
  TreeNodes tree;
  // Runs parallel to tree.nodes, as a position is needed only for sorting and is not part of the
  // node handed out.
  std::vector<int64_t> positions;
  {
    auto scope = db_.read();
    auto stmt =
        scope.prepare("SELECT id, parent_id, name, icon, position FROM topics WHERE user_id = ?");
    stmt.bindAll(userId);
    std::unordered_map<int64_t, size_t> index;
    // Links are made after the last row is read, because a child can come before its parent.
    std::vector<std::pair<size_t, int64_t>> pending;  // child index, parent id
    while (stmt.step()) {
      size_t at = tree.nodes.size();
      tree.nodes.push_back(TreeNode{stmt.integer(0), stmt.text(2), stmt.text(3), {}});
      positions.push_back(stmt.integer(4));
      index.emplace(tree.nodes.back().id, at);
      if (stmt.isNull(1))
        tree.roots.push_back(at);
      else
        pending.emplace_back(at, stmt.integer(1));
    }
    for (auto [child, parent] : pending) {
      // An item whose parent was not read for this user is left out of both roots and children,
      // though it stays in `nodes`.
      if (auto it = index.find(parent); it != index.end())
        tree.nodes[it->second].children.push_back(child);
    }
  }
  // Stored order: by position, ties by id.
  auto byPosition = [&](size_t a, size_t b) {
    // Ids are unique, so two items never compare equal and the order does not vary between calls.
    return std::tie(positions[a], tree.nodes[a].id) < std::tie(positions[b], tree.nodes[b].id);
  };
  std::sort(tree.roots.begin(), tree.roots.end(), byPosition);
  for (auto& node : tree.nodes) std::sort(node.children.begin(), node.children.end(), byPosition);
  return tree;
}

// Returns the new id. It queues no run and does not commit; both are up to the caller that owns
// the scope.
Result<int64_t> TopicTree::insert(Scope& scope, int64_t userId, const std::string& name,
                                  const std::string& icon, std::optional<int64_t> parentId,
                                  int64_t now) {
  if (auto parent = checkParentFolder(scope, userId, parentId); !parent)
    return std::unexpected(parent.error());
  if (nameTaken(scope, userId, parentId, name, 0)) return std::unexpected(nameExists(name));
  bool folder = icon == "folder";
  // Only topics get this default text; a folder's is left empty.
  std::string expected = folder ? "" : "Key developments, figures and upcoming dates about " + name;
  scope
      .prepare(
          "INSERT INTO topics (user_id, parent_id, position, name, icon, expected_info, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bindAll(userId, parentId, nextPosition(scope, userId, parentId), name, icon, expected, now)
      .run();
  return scope.lastInsertId();
}

// Works out the parent and name the item will have, checks them together, and then writes only the
// parts that were given.
Result<void> TopicTree::update(int64_t userId, int64_t id, const std::optional<std::string>& name,
                               const TopicParent& parent) {
  auto scope = db_.change();
  auto current = scope.prepare("SELECT parent_id, name FROM topics WHERE id = ? AND user_id = ?");
  current.bindAll(id, userId);
  if (!current.step()) return refuse(404, "Topic not found");
  std::optional<int64_t> parentId;
  if (!current.isNull(0)) parentId = current.integer(0);
  std::string newName = name.value_or(current.text(1));
  // A given parent without an id means the top level, so it must not fall back to the present
  // parent.
  std::optional<int64_t> newParent = parent.given ? parent.id : parentId;

  if (parent.given && newParent) {
    if (auto folder = checkParentFolder(scope, userId, newParent); !folder)
      return std::unexpected(folder.error());
    // The new parent must not be the item itself or lie inside it.
    auto up = ancestors(scope, *newParent);
    // The path starts with the target itself: moving 4 into 4 finds it at once, and moving 4 into
    // 8 below it finds it further up.
    if (std::any_of(up.begin(), up.end(), [&](const Ancestor& a) { return a.id == id; }))
      return refuse(422, kIntoItself);
  }
  if (nameTaken(scope, userId, newParent, newName, id)) return std::unexpected(nameExists(newName));
  if (parent.given) {
    // Takes the next free position in the new folder. Given its present parent, the item moves to
    // the end: the last of positions 0, 1, 2 gets 3.
    scope.prepare("UPDATE topics SET parent_id = ?, position = ? WHERE id = ?")
        .bindAll(newParent, nextPosition(scope, userId, newParent), id)
        .run();
  }
  if (name) scope.prepare("UPDATE topics SET name = ? WHERE id = ?").bindAll(newName, id).run();
  scope.commit();
  return {};
}

// Renames without a user id from the caller: the owner is read from the row and used for the name
// check. False means the topic is gone or the title is taken in its folder, and the old name
// stays. A title equal to the present name counts as success.
bool TopicTree::settleTitle(int64_t id, const std::string& title) {
  auto scope = db_.change();
  auto current = scope.prepare("SELECT user_id, parent_id FROM topics WHERE id = ?");
  current.bindAll(id);
  if (!current.step()) return false;
  std::optional<int64_t> parentId;
  if (!current.isNull(1)) parentId = current.integer(1);
  if (nameTaken(scope, current.integer(0), parentId, title, id)) return false;
  scope.prepare("UPDATE topics SET name = ? WHERE id = ?").bindAll(title, id).run();
  if (scope.changes() == 0) return false;
  scope.commit();
  return true;
}

// `ids` need not be complete or already in the folder: items from elsewhere are moved in, and
// present children that are not listed follow after them.
Result<void> TopicTree::reorder(int64_t userId, const std::vector<int64_t>& ids,
                                std::optional<int64_t> parentId) {
  auto scope = db_.change();
  if (std::set<int64_t>(ids.begin(), ids.end()).size() != ids.size())
    return refuse(422, "topic_ids lists an item twice");
  if (auto folder = checkParentFolder(scope, userId, parentId); !folder)
    return std::unexpected(folder.error());
  // Ancestors of the parent (itself included) cannot become its children.
  std::set<int64_t> above;
  if (parentId)
    for (const auto& step : ancestors(scope, *parentId)) above.insert(step.id);
  std::set<std::string> names;
  for (int64_t id : ids) {
    auto item = scope.prepare("SELECT name FROM topics WHERE id = ? AND user_id = ?");
    item.bindAll(id, userId);
    if (!item.step()) return refuse(404, "Topic " + std::to_string(id) + " not found");
    if (above.contains(id)) return refuse(422, kIntoItself);
    std::string name = item.text(0);
    // Two items from different folders may share a name, which is a clash only once they meet
    // here.
    if (!names.insert(name).second) return std::unexpected(nameExists(name));
  }
  // Children not listed keep their order after the listed ones.
  std::vector<int64_t> order = ids;
  auto rest = scope.prepare(
      "SELECT id, name FROM topics WHERE user_id = ? AND parent_id IS ? ORDER BY position, id");
  rest.bindAll(userId, parentId);
  // All remaining children are read before the updates start, since those change the positions
  // this query sorts by.
  while (rest.step()) {
    int64_t id = rest.integer(0);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    if (!names.insert(rest.text(1)).second) return std::unexpected(nameExists(rest.text(1)));
    order.push_back(id);
  }
  auto move = scope.prepare("UPDATE topics SET parent_id = ?, position = ? WHERE id = ?");
  // Every child gets a new position from 0, which also closes gaps: with children 5, 6, 7 and ids
  // {7}, the result is 7, 5, 6.
  for (size_t i = 0; i < order.size(); ++i) {
    move.bindAll(parentId, static_cast<int64_t>(i), order[i]);
    move.run();
    move.reset();
  }
  scope.commit();
  return {};
}

// The delete itself does not look at the user, so it relies on the check before it in the same
// scope.
Result<void> TopicTree::remove(int64_t userId, int64_t id) {
  auto scope = db_.change();
  if (!topicOwnedBy(scope, userId, id)) return refuse(404, "Topic not found");
  scope.prepare("DELETE FROM topics WHERE id = ?").bindAll(id).run();
  scope.commit();
  return {};
}

}  // namespace kestrane::devservice
