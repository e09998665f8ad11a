#pragma once
// The topic tree: folders and topics, their order, their moves, and who owns them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "service_error.h"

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

// One step of the way up from an item: the item itself first, the top-level folder last.
struct Ancestor {
  int64_t id;
  std::string name;
};

struct TopicParent {
  bool given = false;         // the member was present in the body
  std::optional<int64_t> id;  // null or absent: the top level
};

class TopicTree {
 public:
  explicit TopicTree(Database& db) : db_(db) {}

  TreeNodes nodes(int64_t userId);
  // Creating a topic (not a folder) also queues its first research run.
  struct Created {
    int64_t id;
    std::optional<int64_t> runId;
  };
  Result<Created> create(int64_t userId, const std::string& name, const std::string& icon,
                         std::optional<int64_t> parentId, int64_t now);
  Result<void> update(int64_t userId, int64_t id, const std::optional<std::string>& name,
                      const TopicParent& parent);
  Result<void> reorder(int64_t userId, const std::vector<int64_t>& ids,
                       std::optional<int64_t> parentId);
  Result<void> remove(int64_t userId, int64_t id);
  Result<void> checkOwner(int64_t userId, int64_t id);
  // Renames the topic unless a sibling already has that name; true when renamed.
  bool settleTitle(int64_t id, const std::string& title);

  // Shared with the other parts of the store, inside their scope.
  static bool owns(Scope& scope, int64_t userId, int64_t id);
  static bool exists(Scope& scope, int64_t id);
  // The item and its folders up to the top level; throws when the stored parents form a cycle
  // or go deeper than kMaxTreeDepth (the request then answers 500).
  static constexpr int64_t kMaxTreeDepth = 1000;
  static std::vector<Ancestor> ancestors(Scope& scope, int64_t id);
  // Names from the top-level folder down to the item itself.
  static std::vector<std::string> breadcrumbs(Scope& scope, int64_t id);

 private:
  Database& db_;
};

}  // namespace kestrane::devservice
