#pragma once
// Reads of the topics table that each part of the store makes inside its own scope: who owns an
// item, whether it is there, and the folders above it.
#include <cstdint>
#include <string>
#include <vector>

#include "database.h"

namespace kestrane::devservice {

// One step of the way up from an item: the item itself first, the top-level folder last.
struct Ancestor {
  int64_t id;
  std::string name;
};

bool topicOwnedBy(Scope& scope, int64_t userId, int64_t id);
bool topicExists(Scope& scope, int64_t id);

// The item and its folders up to the top level; throws when the stored parents form a cycle or
// go deeper than kMaxTreeDepth (the request then answers 500).
inline constexpr int64_t kMaxTreeDepth = 1000;
std::vector<Ancestor> ancestors(Scope& scope, int64_t id);
// Names from the top-level folder down to the item itself.
std::vector<std::string> breadcrumbs(Scope& scope, int64_t id);

}  // namespace kestrane::devservice
