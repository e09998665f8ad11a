#pragma once
// A small RAII layer over SQLite: one connection behind one lock, prepared statements, scopes
// that hold the lock and the transaction together.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane::devservice {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds parameters 1..n in order.
  template <typename... Args>
  Statement& bindAll(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }
  void bind(int index, int64_t value);
  void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, std::nullopt_t);
  void bind(int index, const std::optional<int64_t>& value);

  // Advances to the next row; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database;

// The one way to the connection: holds the database's lock for its whole life and, for a
// change, a transaction that rolls back unless commit() runs.
class Scope {
 public:
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  Statement prepare(std::string_view sql);
  void exec(std::string_view sql);
  int64_t lastInsertId() const;
  int changes() const;
  // Ends the transaction of a change, keeping what it did.
  void commit();

 private:
  friend class Database;
  Scope(Database& db, bool change);
  Database& db_;
  std::unique_lock<std::mutex> lock_;
  bool open_ = false;  // a transaction that is neither committed nor rolled back
};

// One SQLite connection behind one lock; every use goes through a Scope.
class Database {
 public:
  // Opens (creating) the file, or an in-memory database for ":memory:".
  explicit Database(const std::string& path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Reads under the lock.
  Scope read() { return Scope(*this, false); }
  // Changes under the lock, in one transaction.
  Scope change() { return Scope(*this, true); }

 private:
  friend class Scope;
  void exec(std::string_view sql);

  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
  std::mutex mutex_;
};

}  // namespace kestrane::devservice
