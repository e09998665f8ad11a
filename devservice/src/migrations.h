#pragma once
#include "database.h"

namespace kestrane::devservice {

// Brings the schema up to the newest version, one transaction per step (PRAGMA user_version).
void applyMigrations(Database& db);

}  // namespace kestrane::devservice
