#pragma once
// Everything the service keeps, by what it keeps, over one database: accounts and sessions,
// the topic tree, each topic's content, and the agent's runs.
#include <string>

#include "accounts.h"
#include "database.h"
#include "runs.h"
#include "topic_content.h"
#include "topic_tree.h"

namespace kestrane::devservice {

struct Store {
  // Opens and migrates the database; tokens live for `tokenLifetime` seconds.
  Store(const std::string& path, int64_t tokenLifetime);

  Database db;
  Accounts accounts;
  TopicTree tree;
  TopicContent content;
  Runs runs;
};

}  // namespace kestrane::devservice
