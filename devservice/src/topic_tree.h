#pragma once
// The topic tree: folders and topics, their order, their moves, and who owns them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"
#include "topic_rows.h"

namespace kestrane::devservice {

// One folder or topic with its children, in stored order.
struct TreeNode {
  int64_t id = 0;
  std::string name;
  std::string icon;
  std::vector<size_t> children;  // indexes into the same list
  bool isFolder() const { return icon == "folder"; }
};

struct TreeNodes {
  std::vector<TreeNode> nodes;
  std::vector<size_t> roots;
};

struct TopicParent {
  bool given = false;         // the member was present in the body
  std::optional<int64_t> id;  // null or absent: the top level
};

class TopicTree {
 public:
  explicit TopicTree(Database& db) : db_(db) {}

  TreeNodes nodes(int64_t userId);
  // Adds a folder or topic inside the caller's scope; returns its id.
  static Result<int64_t> insert(Scope& scope, int64_t userId, const std::string& name,
                                const std::string& icon, std::optional<int64_t> parentId,
                                int64_t now);
  Result<void> update(int64_t userId, int64_t id, const std::optional<std::string>& name,
                      const TopicParent& parent);
  Result<void> reorder(int64_t userId, const std::vector<int64_t>& ids,
                       std::optional<int64_t> parentId);
  Result<void> remove(int64_t userId, int64_t id);
  Result<void> checkOwner(int64_t userId, int64_t id);
  // Renames the topic unless a sibling already has that name; true when renamed.
  bool settleTitle(int64_t id, const std::string& title);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
