/*
 * Runs SQL over one SQLite connection and turns SQLite's error codes into DatabaseError. A Scope
 * takes the database's mutex, begins a transaction when it is meant for a change, and prepares
 * Statements on the shared connection. A Statement is bound, stepped and then read, and must be
 * destroyed before its Scope so that it is finalized while the lock is still held.
 */
#include "database.h"

namespace kestrane::devservice {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK)
    fail(db, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
}

void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may be gone by the time
  // step() runs.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
}

void Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
}

void Statement::bind(int index, const std::optional<int64_t>& value) {
  if (value)
    bind(index, *value);
  else
    bind(index, std::nullopt);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  // The text is fetched before its byte count, since fetching may convert the value and change its
  // length. SQL NULL becomes an empty string; isNull() tells the two apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
  sqlite3* opened = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &opened,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Held from here, so that a failure below closes the connection.
  db_.reset(opened);
  if (rc != SQLITE_OK)
    throw DatabaseError("cannot open " + path + ": " +
                        (opened ? sqlite3_errmsg(opened) : "out of memory"));
  sqlite3_busy_timeout(db_.get(), 5000);
  exec("PRAGMA foreign_keys = ON");
  if (path != ":memory:") {
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
  }
}

void Database::exec(std::string_view sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

Scope::Scope(Database& db, bool change) : db_(db), lock_(db.mutex_) {
  if (change) {
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not midway through
    // the change. If this throws, lock_ is still released.
    db_.exec("BEGIN IMMEDIATE");
    open_ = true;
  }
}

// This body runs before lock_ is destroyed, so the rollback happens under the lock. An exception
// leaving a destructor would end the program, so it is swallowed.
Scope::~Scope() {
  if (!open_) return;
  try {
    db_.exec("ROLLBACK");
  } catch (...) {
  }
}

Statement Scope::prepare(std::string_view sql) { return Statement(db_.db_.get(), sql); }
void Scope::exec(std::string_view sql) { db_.exec(sql); }
int64_t Scope::lastInsertId() const { return sqlite3_last_insert_rowid(db_.db_.get()); }
int Scope::changes() const { return sqlite3_changes(db_.db_.get()); }

void Scope::commit() {
  if (!open_) return;
  db_.exec("COMMIT");
  // Cleared only after COMMIT succeeds; if that throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace kestrane::devservice
