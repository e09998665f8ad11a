#include "store.h"

#include "migrations.h"

namespace kestrane::devservice {

Store::Store(const std::string& path, int64_t tokenLifetime)
    : db(path), accounts(db, tokenLifetime), tree(db), content(db), runs(db) {
  applyMigrations(db);
}

}  // namespace kestrane::devservice
